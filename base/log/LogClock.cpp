#include "log/LogClock.h"

LogClock::~LogClock() = default;

QDateTime LogClock::now() const
{
    return QDateTime::currentDateTime();
}

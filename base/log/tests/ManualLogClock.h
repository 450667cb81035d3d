#pragma once

#include "log/LogClock.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

// A clock the test moves by hand; the workers read it from their own threads.
class ManualLogClock : public LogClock
{
public:
    explicit ManualLogClock(const QDateTime &start) : m_now(start) {}
    QDateTime now() const override
    {
        QMutexLocker locker(&m_mutex);
        return m_now;
    }
    void set(const QDateTime &time)
    {
        QMutexLocker locker(&m_mutex);
        m_now = time;
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};

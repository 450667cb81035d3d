/*
 * Gives the log workers a shared shutdown sequence and neutral defaults: a message is dropped, and
 * a wait succeeds at once.
 */
#include "log/BaseLoggerWorker.h"

#include "groundkit_settings.h"

#include <QCoreApplication>

BaseLoggerWorker::BaseLoggerWorker()
    : m_appName(QCoreApplication::applicationName())
{
}

BaseLoggerWorker::~BaseLoggerWorker() = default;

void BaseLoggerWorker::enqueueMessage(const QString &)
{
}

void BaseLoggerWorker::stop()
{
    if (!m_thread)
        return;
    // quit() ends only an event loop, so a worker whose slot blocks must release it before calling
    // this.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_logFile.close();
}

bool BaseLoggerWorker::ForceNewLogFile()
{
    return true;
}

bool BaseLoggerWorker::waitUntilWritten(int)
{
    return true;
}

bool BaseLoggerWorker::uploadConfigured()
{
    return !QString::fromStdString(groundkit::settings::logServiceHost()).trimmed().isEmpty();
}

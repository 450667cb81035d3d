/*
 * Collects log messages through a static Qt handler that finds the living log by g_current.
 * g_currentMutex keeps that log from being destroyed during an append, and m_mutex guards its
 * list; handle() takes them in that order.
 */
#include "MessageLog.h"

#include <QMutexLocker>

namespace {

// Guards g_current: a message from another thread may arrive while the log is being destroyed.
QMutex g_currentMutex;
MessageLog *g_current = nullptr;
QtMessageHandler g_previous = nullptr;

QChar levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QLatin1Char('D');
    case QtInfoMsg: return QLatin1Char('I');
    case QtWarningMsg: return QLatin1Char('W');
    case QtCriticalMsg: return QLatin1Char('C');
    case QtFatalMsg: return QLatin1Char('F');
    }
    return QLatin1Char('?');
}

} // namespace

MessageLog::MessageLog()
{
    {
        // Set before the handler is installed, so the first message already finds its log.
        QMutexLocker locker(&g_currentMutex);
        g_current = this;
    }
    m_previous = qInstallMessageHandler(&MessageLog::handle);
    g_previous = m_previous;
}

MessageLog::~MessageLog()
{
    // The handler goes first; a call already inside handle() then either finishes its append
    // before g_current is cleared or finds null.
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&g_currentMutex);
    g_current = nullptr;
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker current(&g_currentMutex);
        if (MessageLog *log = g_current) {
            QMutexLocker locker(&log->m_mutex);
            log->m_messages.append({type, message});
            previous = g_previous;
        }
    }
    // Called outside both locks, so a previous handler may read the log without blocking on it.
    if (previous)
        previous(type, context, message);
}

QStringList MessageLog::lines(const QString &prefix) const
{
    QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const auto &entry : m_messages) {
        // The prefix is compared without the level letter: "disk" finds the warning "disk full",
        // returned as "W disk full".
        if (entry.second.startsWith(prefix))
            result.append(levelLetter(entry.first) + QLatin1Char(' ') + entry.second);
    }
    return result;
}

QStringList MessageLog::messages() const
{
    QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const auto &entry : m_messages)
        result.append(entry.second);
    return result;
}

QStringList MessageLog::messagesWith(const QString &text) const
{
    // Takes no lock here: messages() locks m_mutex, which is not recursive.
    return messages().filter(text);
}

void MessageLog::clear()
{
    QMutexLocker locker(&m_mutex);
    m_messages.clear();
}

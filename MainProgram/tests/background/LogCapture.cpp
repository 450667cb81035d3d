/*
 * Collects log lines in file-level state, because Qt's handler is a plain function that carries no
 * object; lines therefore outlast a LogCapture until clear() is called.
 */
#include "LogCapture.h"

#include <QMutexLocker>

namespace {

QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

} // namespace

LogCapture::LogCapture()
{
    g_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&g_mutex);
        g_lines.append(text);
    }
    // Called outside the lock, so a slow handler does not hold up other threads that log or read.
    if (g_previous)
        g_previous(type, context, text);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString &text) const
{
    QMutexLocker locker(&g_mutex);
    for (const QString &line : std::as_const(g_lines)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker locker(&g_mutex);
    g_lines.clear();
}

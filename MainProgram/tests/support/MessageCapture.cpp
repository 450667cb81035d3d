/*
 * Appends each logged text to a process-wide list under a mutex, then passes it to the handler
 * that install() replaced.
 */
#include "MessageCapture.h"

#include <QMutexLocker>

QtMessageHandler MessageCapture::s_previous = nullptr;
QMutex MessageCapture::s_mutex;
QStringList MessageCapture::s_lines;

void MessageCapture::install()
{
    QtMessageHandler previous = qInstallMessageHandler(&MessageCapture::handle);
    // On a second install() the previous handler is this one; storing it would make handle() call
    // itself without end.
    if (previous != &MessageCapture::handle)
        s_previous = previous;
}

QStringList MessageCapture::lines()
{
    QMutexLocker lock(&s_mutex);
    return s_lines;
}

QStringList MessageCapture::linesWith(const QString &text)
{
    return lines().filter(text);
}

void MessageCapture::clear()
{
    QMutexLocker lock(&s_mutex);
    s_lines.clear();
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append(text);
    }
    if (s_previous)
        s_previous(type, context, text);
}

/*
 * Puts a handler in front of the installed one, which stores each message and then forwards it.
 * The list and the forwarding target are global because a Qt message handler is a plain function,
 * so only one capture may live at a time.
 */
#include "MessageCapture.h"

namespace {

QMutex g_lock;
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker locker(&g_lock);
    g_messages.clear();
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
    g_previous = m_previous;
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&g_lock);
    g_previous = nullptr;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker locker(&g_lock);
        g_messages.append(message);
        previous = g_previous;
    }
    // Called after the lock is released, so a slow handler does not block messages().
    if (previous)
        previous(type, context, message);
}

QStringList MessageCapture::messages() const
{
    QMutexLocker locker(&g_lock);
    return g_messages;
}

QStringList MessageCapture::startingWith(const QString &prefix) const
{
    QStringList matching;
    for (const QString &message : messages()) {
        if (message.startsWith(prefix))
            matching.append(message);
    }
    return matching;
}

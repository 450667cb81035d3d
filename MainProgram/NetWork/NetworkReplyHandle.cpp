#include "NetWork/NetworkReplyHandle.h"

#include "NetWork/NetworkReplyState.h"

#include <QMutexLocker>
#include <QNetworkReply>
#include <QThread>

NetworkReplyHandle::NetworkReplyHandle(std::shared_ptr<NetworkReplyState> state, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
{
}

NetworkReplyHandle::~NetworkReplyHandle() = default;

void NetworkReplyHandle::abort()
{
    QMutexLocker lock(&m_state->mutex);
    QNetworkReply *reply = m_state->reply;
    if (!reply)
        return;
    m_state->abortRequested = true;
    if (reply->thread() != QThread::currentThread()) {
        // Queued to the network thread while the lock keeps the reply from being released.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        return;
    }
    // On the network thread the reply finishes inside abort() and its completion takes the lock.
    lock.unlock();
    reply->abort();
}

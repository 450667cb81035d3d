#pragma once

#include <QObject>

#include <memory>

struct NetworkReplyState;

// The abort handle of one asynchronous request. It is deleted once the request's outcome has
// been delivered (deferred when the caller's context owns it), so callers keep it only through a
// QPointer.
class NetworkReplyHandle : public QObject
{
    Q_OBJECT
public:
    NetworkReplyHandle(std::shared_ptr<NetworkReplyState> state, QObject *parent);
    ~NetworkReplyHandle() override;

    // Aborts the request when its reply exists and has not finished; the callback then gets
    // qtError 5. Before the request has started on the network thread, and after it has
    // finished, it does nothing.
    void abort();

private:
    Q_DISABLE_COPY_MOVE(NetworkReplyHandle)

    std::shared_ptr<NetworkReplyState> m_state;
};

#pragma once

#include <QMutex>

class QNetworkReply;

// What a request's abort handle shares with the request on the network thread. The network
// thread sets reply when the reply exists and clears it, under the mutex, before the reply is
// scheduled for deletion; so a non-null reply read under the mutex is alive while it is held.
struct NetworkReplyState
{
    QMutex mutex;
    QNetworkReply *reply = nullptr;
    // Set when someone asked for the abort, so that a cancellation nobody asked for (the
    // request's own transfer time-out) can be told apart.
    bool abortRequested = false;
};

#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QString>

#include <functional>

class PrivateLocalServer;
class QLocalSocket;

// The one-message exchange of the suite's single-instance protocols: a client connects to a
// named local server, writes one message as the connection's only content (no framing, no
// reply) and closes; the receiver looks for a keyword in what it read. The names, the messages
// and the connect times are each program's own.
namespace local_message {

// How long a client waits for its message to be written.
inline constexpr int kWriteTimeoutMs = 30000;

// Whether the server a client reached may have the message.
using ServerCheck = std::function<bool(const QLocalSocket &socket)>;

// Connects to serverName within connectTimeoutMs and writes message. False when there is no
// socket path, no server answered in time, or check refused the server (the connection is then
// dropped unwritten); a write that fails still counts as delivered.
GROUNDKIT_EXPORT bool send(const QString &serverName, const QByteArray &message, int connectTimeoutMs,
                           const ServerCheck &check = {});

// Called each time something arrives on an accepted connection.
using ArrivalHandler = std::function<void(QLocalSocket *socket)>;

// Takes every connection server accepts and calls onArrival on each arrival. A socket is
// deleted as soon as its peer has disconnected, or at once when it is no longer connected when
// taken, so that connections do not pile up until the server goes.
GROUNDKIT_EXPORT void serve(PrivateLocalServer *server, ArrivalHandler onArrival);

} // namespace local_message

/*
 * Sends one message over a fresh local connection and, on the other side, watches a server's
 * connections for arrivals. Each accepted socket carries its own copy of the handler and is
 * deleted through its own disconnect signal.
 */
#include "platform/LocalMessage.h"

#include "platform/PrivateLocalServer.h"

#include <QLocalSocket>

namespace local_message {

bool send(const QString &serverName, const QByteArray &message, int connectTimeoutMs, const ServerCheck &check)
{
    const QString path = PrivateLocalServer::socketPath(serverName);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    if (check && !check(socket)) {
        socket.abort();
        return false;
    }
    socket.write(message);
    // Blocks here because the socket is local to this call and would be destroyed before an event
    // loop could send the bytes.
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.flush();
    socket.disconnectFromServer();
    socket.close();
    return true;
}

void serve(PrivateLocalServer *server, ArrivalHandler onArrival)
{
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onArrival = std::move(onArrival)] {
        QLocalSocket *socket = server->nextPendingConnection();
        if (!socket)
            return;
        if (socket->state() != QLocalSocket::ConnectedState) {
            socket->deleteLater();
            return;
        }
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A message split over several arrivals calls the handler once for each, not once for the
        // whole.
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onArrival] { onArrival(socket); });
    });
}

} // namespace local_message

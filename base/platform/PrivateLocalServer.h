#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QLocalServer>
#include <QString>

class QLocalSocket;

// The Linux form of a named local server: a Unix socket in the per-user runtime folder (0700),
// listening with UserAccessOption, that drops every connection whose peer runs as another user
// before anything is read from it. Clients connect to socketPath(name) with a plain
// QLocalSocket; the texts exchanged are those of the Windows pipes, unchanged.
class GROUNDKIT_EXPORT PrivateLocalServer : public QLocalServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrivateLocalServer)

public:
    explicit PrivateLocalServer(QObject *parent = nullptr);
    ~PrivateLocalServer() override;

    // The socket path for a server name: "<runtime dir>/<name>" with '\' and '/' in the name
    // turned into '_'. Empty when there is no private runtime folder or when the path would not
    // fit in a Unix socket address (108 bytes): then there is neither a server nor a client.
    static QString socketPath(const QString &serverName);

    // Removes a socket file left behind by a server that died, then listens on the name's
    // socket path for this user only. False (with errorString()) when there is no path or the
    // listen fails.
    bool listenPrivately(const QString &serverName);

    // Why the last listenPrivately failed: the socket path and the reason (the runtime folder's
    // fault, or errorString()). Empty after a listen that succeeded.
    QString listenError() const { return m_listenError; }

    // Connections refused because their peer ran as another user (or could not be identified).
    int refusedCount() const { return m_refused; }

    // Accepted sockets buffer no more than a message may hold, whatever the peer sends.
    QLocalSocket *nextPendingConnection() override;

    // The messages exchanged are a few bytes long; a connection is read up to this many bytes
    // and then dropped, so that a peer cannot fill the memory or the log.
    static constexpr qint64 kMaxMessageBytes = 512;
    // What may still be read of this connection's message (at most kMaxMessageBytes in all).
    // Once the bound is reached the connection is aborted and the rest is never read.
    static QByteArray readMessage(QLocalSocket *socket);
    // The text of a message as a log line shows it: at most 128 characters, then its size.
    static QString logText(const QByteArray &message);

    // The process that listens on the server a connected client socket reached, as the kernel
    // recorded it when that process called listen(): false when it cannot be read. A process
    // that merely inherited the listening socket is not the one named.
    static bool serverProcess(const QLocalSocket &client, qint64 *pid, qint64 *uid);

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    QString m_listenError;
    int m_refused = 0;
};

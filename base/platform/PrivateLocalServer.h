#pragma once

#include "groundkit_global.h"

#include <QLocalServer>
#include <QString>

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

    // Connections refused because their peer ran as another user (or could not be identified).
    int refusedCount() const { return m_refused; }

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    int m_refused = 0;
};

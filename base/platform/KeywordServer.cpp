/*
 * Listens on a named local server and turns the text of each arrival into a tip or an activation.
 * listen hands local_message::serve a handler that passes every arriving socket to read together
 * with the actions.
 */
#include "platform/KeywordServer.h"

#include "platform/LocalMessage.h"
#include "platform/PrivateLocalServer.h"

#include <QLocalSocket>
#include <QtDebug>

#include <cstdio>

namespace keyword_server {

void read(QLocalSocket *socket, const Actions &actions)
{
    const QByteArray message = PrivateLocalServer::readMessage(socket);
    const QString text = QString::fromUtf8(message);
    qInfo() << "[Update]" << "Received message:" << PrivateLocalServer::logText(message);
    if (text.contains(QString::fromLatin1(actions.tipKeyword))) {
        if (actions.showTip)
            actions.showTip();
    } else if (text.contains(QLatin1String("ACTIVATE"))) {
        if (actions.activate)
            actions.activate();
    }
}

PrivateLocalServer *listen(const QString &serverName, Actions actions)
{
    auto *server = new PrivateLocalServer;
    if (!server->listenPrivately(serverName)) {
        const QString line = QStringLiteral("[LocalServer] no server %1: %2").arg(serverName, server->listenError());
        qCritical().noquote() << line;
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return server;
    }
    // The handler owns the actions from here on, so whatever the callbacks capture must stay valid
    // until the server is deleted.
    local_message::serve(server, [actions = std::move(actions)](QLocalSocket *socket) { read(socket, actions); });
    return server;
}

} // namespace keyword_server

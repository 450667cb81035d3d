#include "LocalServerMessages.h"

#include "platform/LocalMessage.h"
#include "platform/PrivateLocalServer.h"

#include <QLocalSocket>
#include <QPointer>
#include <QWidget>
#include <QtDebug>

#include <cstdio>

QLocalServer *createLocalServer(QWidget *window, InstallerRole role, RunningTip showRunningTip)
{
    return createKeywordServer(window, installer_protocol::ownServerName(role),
                               QByteArray(installer_protocol::kShowMessageAndActive), std::move(showRunningTip));
}

QLocalServer *createKeywordServer(QWidget *window, const QString &serverName, const QByteArray &tipKeyword,
                                  RunningTip showRunningTip)
{
    auto *server = new PrivateLocalServer;
    if (!server->listenPrivately(serverName)) {
        const QString line = QStringLiteral("[LocalServer] no server %1: %2").arg(serverName, server->listenError());
        qCritical().noquote() << line;
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return server;
    }
    const QPointer<QWidget> guardedWindow(window);
    local_message::serve(server, [guardedWindow, tipKeyword, showRunningTip](QLocalSocket *socket) {
        onKeywordServerMessage(guardedWindow, tipKeyword, showRunningTip, socket);
    });
    return server;
}

void onLocalServerMessage(QWidget *window, const RunningTip &showRunningTip, QLocalSocket *socket)
{
    onKeywordServerMessage(window, QByteArray(installer_protocol::kShowMessageAndActive), showRunningTip, socket);
}

void onKeywordServerMessage(QWidget *window, const QByteArray &tipKeyword, const RunningTip &showRunningTip,
                            QLocalSocket *socket)
{
    const QByteArray message = PrivateLocalServer::readMessage(socket);
    const QString text = QString::fromUtf8(message);
    qInfo() << "[Update]" << "Received message:" << PrivateLocalServer::logText(message);
    if (text.contains(QString::fromLatin1(tipKeyword))) {
        if (showRunningTip)
            showRunningTip();
    } else if (text.contains(QLatin1String(installer_protocol::kActivate))) {
        if (!window)
            return;
        window->showNormal();
        window->raise();
        window->activateWindow();
        bringWindowToFront(window);
    }
}

void bringWindowToFront(QWidget *widget)
{
    if (!widget)
        return;
    widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    widget->show();
    widget->raise();
    widget->activateWindow();
}

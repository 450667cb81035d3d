#include "LocalServerMessages.h"

#include "platform/PrivateLocalServer.h"

#include <QLocalSocket>
#include <QPointer>
#include <QWidget>
#include <QtDebug>

namespace {

void acceptConnection(QLocalServer *server, const QPointer<QWidget> &window, const RunningTip &showRunningTip)
{
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    if (socket->state() != QLocalSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [window, showRunningTip, socket] { onLocalServerMessage(window, showRunningTip, socket); });
}

} // namespace

QLocalServer *createLocalServer(QWidget *window, InstallerRole role, RunningTip showRunningTip)
{
    auto *server = new PrivateLocalServer;
    if (!server->listenPrivately(installer_protocol::ownServerName(role)))
        return server;
    const QPointer<QWidget> guardedWindow(window);
    QObject::connect(server, &QLocalServer::newConnection, server,
                     [server, guardedWindow, showRunningTip] { acceptConnection(server, guardedWindow, showRunningTip); });
    return server;
}

void onLocalServerMessage(QWidget *window, const RunningTip &showRunningTip, QLocalSocket *socket)
{
    const QString text = QString::fromUtf8(socket->readAll());
    qInfo() << "[Update]" << "Received message:" << text;
    if (text.contains(QLatin1String(installer_protocol::kShowMessageAndActive))) {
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

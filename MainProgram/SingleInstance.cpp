#include "SingleInstance.h"

#include "LauncherConstants.h"
#include "veldmaklauncher.h"

#include "platform/PrivateLocalServer.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <memory>

namespace {

constexpr int kUpdaterConnectMs = 100;
constexpr int kLauncherConnectMs = 200;
constexpr int kWriteMs = 30000;

// Connects to the named server within timeoutMs and sends message as the connection's only
// content. False when there is no socket path or no server answered in time.
bool sendOnce(const QString &serverName, const QByteArray &message, int timeoutMs)
{
    const QString path = PrivateLocalServer::socketPath(serverName);
    if (path.isEmpty())
        return false;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path, QIODevice::ReadWrite);
    if (!socket->waitForConnected(timeoutMs))
        return false;
    socket->write(message);
    socket->waitForBytesWritten(kWriteMs);
    socket->flush();
    socket->disconnectFromServer();
    socket->close();
    return true;
}

void watchConnection(VeldmakLauncher *window, QLocalServer *server)
{
    qInfo() << "newConnection ";
    QPointer<VeldmakLauncher> guard(window);
    if (!guard)
        return;
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    // The socket is a child of the server; freed as soon as its peer has gone rather than with
    // the server, so that activations do not pile up until exit.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater,
                     Qt::DirectConnection);
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [guard, socket]() {
                         if (guard)
                             OnConnected(*guard, socket);
                     },
                     Qt::DirectConnection);
}

} // namespace

bool NotifyUpdaterIfRunning()
{
    if (!sendOnce(QString::fromLatin1(launcher::kUpdateServerName),
                  QByteArray(kLauncherCallUpdateMessage), kUpdaterConnectMs))
        return false;
    qInfo() << "NotifyUpdaterIfRunning 1";
    return true;
}

bool IsServerRun(const QString &serverName)
{
    qInfo() << "servername " << serverName;
    if (sendOnce(serverName, QString::fromLatin1(kActivateMessage).toUtf8(), kLauncherConnectMs)) {
        qInfo() << "IsServerRun 1";
        return true;
    }
    qInfo() << "IsServerRun 0";
    return false;
}

QLocalServer *AppWakeup(VeldmakLauncher &window)
{
    auto *server = new PrivateLocalServer();
    if (!server->listenPrivately(QString::fromLatin1(launcher::kApplicationId)))
        return server;
    QPointer<VeldmakLauncher> guard(&window);
    QObject::connect(server, &QLocalServer::newConnection, server,
                     [guard, server]() { watchConnection(guard.data(), server); },
                     Qt::DirectConnection);
    return server;
}

void OnConnected(VeldmakLauncher &window, QLocalSocket *socket)
{
    const QString text = QString::fromUtf8(socket->readAll());
    qInfo() << "Received message:" << text;
    if (!text.contains(QLatin1String("ACTIVATE")))
        return;
    window.showNormal();
    window.raise();
    window.activateWindow();
    qInfo() << "wakeuped ";
}

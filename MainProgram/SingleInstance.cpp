#include "SingleInstance.h"

#include "LauncherConstants.h"
#include "veldmaklauncher.h"

#include "platform/PrivateLocalServer.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramNames.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kUpdaterConnectMs = 100;
constexpr int kLauncherConnectMs = 200;
constexpr int kWriteMs = 30000;

using ServerCheck = bool (*)(const QLocalSocket &socket);

// The process that listens runs program as this user. A socket that outlived its program in a
// process that inherited it names the dead program (the kernel records the process that called
// listen), and so does one of a program that is still dying (its main thread gone, another
// thread still ending); neither, nor a process of another program under the same name, may
// stop this start.
bool servedBy(const QLocalSocket &socket, const char *program)
{
    qint64 pid = 0;
    qint64 uid = -1;
    if (!PrivateLocalServer::serverProcess(socket, &pid, &uid)) {
        qWarning().noquote() << "[SingleInstance] the server's process cannot be identified:" << socket.fullServerName();
        return false;
    }
    const QString image = ProcessTable::imagePath(pid);
    if (uid != qint64(::geteuid()) || QFileInfo(image).fileName() != QLatin1String(program)) {
        qWarning().noquote() << "[SingleInstance] the server at" << socket.fullServerName() << "is not" << program
                             << "running: pid" << pid << "uid" << uid << "image"
                             << (image.isEmpty() ? QStringLiteral("(gone)") : image);
        return false;
    }
    return true;
}

bool servedByALauncher(const QLocalSocket &socket)
{
    return servedBy(socket, programs::kLauncher);
}

bool servedByTheUpdater(const QLocalSocket &socket)
{
    return servedBy(socket, programs::kUpdater);
}

// Connects to the named server within timeoutMs and sends message as the connection's only
// content. False when there is no socket path, no server answered in time or the server
// failed the check.
bool sendOnce(const QString &serverName, const QByteArray &message, int timeoutMs, ServerCheck check = nullptr)
{
    const QString path = PrivateLocalServer::socketPath(serverName);
    if (path.isEmpty())
        return false;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path, QIODevice::ReadWrite);
    if (!socket->waitForConnected(timeoutMs))
        return false;
    if (check && !check(*socket)) {
        socket->abort();
        return false;
    }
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
                  QByteArray(kLauncherCallUpdateMessage), kUpdaterConnectMs, servedByTheUpdater))
        return false;
    qInfo() << "NotifyUpdaterIfRunning 1";
    return true;
}

bool IsServerRun(const QString &serverName)
{
    qInfo() << "servername " << serverName;
    if (sendOnce(serverName, QString::fromLatin1(kActivateMessage).toUtf8(), kLauncherConnectMs, servedByALauncher)) {
        qInfo() << "IsServerRun 1";
        return true;
    }
    qInfo() << "IsServerRun 0";
    return false;
}

QLocalServer *AppWakeup(VeldmakLauncher &window)
{
    auto *server = new PrivateLocalServer();
    if (!server->listenPrivately(QString::fromLatin1(launcher::kApplicationId))) {
        // The launcher runs on without activation; the player and the log learn why.
        const QString line = QStringLiteral("[SingleInstance] no activation server: %1").arg(server->listenError());
        qCritical().noquote() << line;
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return server;
    }
    QPointer<VeldmakLauncher> guard(&window);
    QObject::connect(server, &QLocalServer::newConnection, server,
                     [guard, server]() { watchConnection(guard.data(), server); },
                     Qt::DirectConnection);
    return server;
}

void OnConnected(VeldmakLauncher &window, QLocalSocket *socket)
{
    const QByteArray message = PrivateLocalServer::readMessage(socket);
    const QString text = QString::fromUtf8(message);
    qInfo() << "Received message:" << PrivateLocalServer::logText(message);
    if (!text.contains(QLatin1String("ACTIVATE")))
        return;
    window.showNormal();
    window.raise();
    window.activateWindow();
    qInfo() << "wakeuped ";
}

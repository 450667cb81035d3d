#include "SingleInstance.h"

#include "LauncherConstants.h"
#include "veldmaklauncher.h"

#include "platform/LocalMessage.h"
#include "platform/PrivateLocalServer.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramNames.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kUpdaterConnectMs = 100;
constexpr int kLauncherConnectMs = 200;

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

} // namespace

bool NotifyUpdaterIfRunning()
{
    if (!local_message::send(QString::fromLatin1(launcher::kUpdateServerName),
                             QByteArray(kLauncherCallUpdateMessage), kUpdaterConnectMs, servedByTheUpdater))
        return false;
    qInfo() << "NotifyUpdaterIfRunning 1";
    return true;
}

bool IsServerRun(const QString &serverName)
{
    qInfo() << "servername " << serverName;
    if (local_message::send(serverName, QString::fromLatin1(kActivateMessage).toUtf8(), kLauncherConnectMs,
                            servedByALauncher)) {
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
    QObject::connect(server, &QLocalServer::newConnection, server, [] { qInfo() << "newConnection "; });
    QPointer<VeldmakLauncher> guard(&window);
    // A window that has gone reads nothing more.
    local_message::serve(server, [guard](QLocalSocket *socket) {
        if (guard)
            OnConnected(*guard, socket);
    });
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

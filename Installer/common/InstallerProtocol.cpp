#include "InstallerProtocol.h"

#include "platform/PrivateLocalServer.h"

#include <QLocalSocket>
#include <QtDebug>

namespace installer_protocol {

QString ownServerName(InstallerRole role)
{
    return QString::fromLatin1(role == InstallerRole::Installer ? kInstallServer : kUninstallServer);
}

bool deliverKeyword(const QString &serverName, const QByteArray &keyword)
{
    return deliverKeyword(serverName, keyword, kConnectTimeoutMs);
}

bool deliverKeyword(const QString &serverName, const QByteArray &keyword, int connectTimeoutMs)
{
    const QString path = PrivateLocalServer::socketPath(serverName);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(keyword);
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.flush();
    socket.disconnectFromServer();
    socket.close();
    return true;
}

} // namespace installer_protocol

using namespace installer_protocol;

bool NotifyIntsallerIfRunning(InstallerRole role)
{
    const char *keyword = role == InstallerRole::Installer ? kActivate : kShowMessageAndActive;
    if (!deliverKeyword(QString::fromLatin1(kInstallServer), QByteArray(keyword)))
        return false;
    qInfo() << "NotifyIntsallerIfRunning 1";
    return true;
}

bool NotifyUnIntsallerIfRunning(InstallerRole role)
{
    const char *keyword = role == InstallerRole::Installer ? kShowMessageAndActive : kActivate;
    if (!deliverKeyword(QString::fromLatin1(kUninstallServer), QByteArray(keyword)))
        return false;
    qInfo() << "NotifyUnIntsallerIfRunning 1";
    return true;
}

bool notifyOtherProgramIfRunning(InstallerRole role)
{
    return role == InstallerRole::Installer ? NotifyUnIntsallerIfRunning(role) : NotifyIntsallerIfRunning(role);
}

bool notifyOwnProgramIfRunning(InstallerRole role)
{
    return role == InstallerRole::Installer ? NotifyIntsallerIfRunning(role) : NotifyUnIntsallerIfRunning(role);
}

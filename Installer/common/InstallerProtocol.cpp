/*
 * Picks a local server and a keyword from the caller's role and sends one to the other. A server
 * gets kActivate from its own program and kShowMessageAndActive from the other one. Success is
 * logged and returned as true.
 */
#include "InstallerProtocol.h"

#include "platform/LocalMessage.h"

#include <QtDebug>

namespace installer_protocol {

QString ownServerName(InstallerRole role)
{
    return QString::fromLatin1(role == InstallerRole::Installer ? kInstallServer : kUninstallServer);
}

bool deliverKeyword(const QString &serverName, const QByteArray &keyword)
{
    return local_message::send(serverName, keyword, kConnectTimeoutMs);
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

// The caller's own role is passed on unchanged, because the called function derives the keyword
// from it: an installer reaches the uninstall server with "ShowMessageAndActive". Passing the
// other role would send "ACTIVATE" instead.
bool notifyOtherProgramIfRunning(InstallerRole role)
{
    return role == InstallerRole::Installer ? NotifyUnIntsallerIfRunning(role) : NotifyIntsallerIfRunning(role);
}

bool notifyOwnProgramIfRunning(InstallerRole role)
{
    return role == InstallerRole::Installer ? NotifyIntsallerIfRunning(role) : NotifyUnIntsallerIfRunning(role);
}

#include "platform/PrivateLocalServer.h"

#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The room in sockaddr_un::sun_path, less the terminating NUL.
constexpr qsizetype kMaxSocketPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;

// The uid the kernel recorded for the peer when it connected, or -1 when it cannot be read.
qint64 peerUid(int fd)
{
    ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return -1;
    return qint64(cred.uid);
}

} // namespace

PrivateLocalServer::PrivateLocalServer(QObject *parent)
    : QLocalServer(parent)
{
}

PrivateLocalServer::~PrivateLocalServer() = default;

QString PrivateLocalServer::socketPath(const QString &serverName)
{
    const QString dir = PlatformPaths::runtimeDir();
    if (dir.isEmpty() || serverName.isEmpty())
        return {};
    QString safe = serverName;
    safe.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = dir + QLatin1Char('/') + safe;
    if (QFile::encodeName(path).size() > kMaxSocketPathBytes) {
        qWarning().noquote() << "[LocalServer] socket path too long for" << serverName << ":" << path;
        return {};
    }
    return path;
}

bool PrivateLocalServer::listenPrivately(const QString &serverName)
{
    const QString path = socketPath(serverName);
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path);
    setSocketOptions(QLocalServer::UserAccessOption);
    return listen(path);
}

void PrivateLocalServer::incomingConnection(quintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    const qint64 uid = peerUid(fd);
    if (uid != qint64(::geteuid())) {
        ++m_refused;
        qWarning().noquote() << "[LocalServer] connection refused on" << fullServerName()
                             << ": peer uid" << uid << "is not ours";
        ::close(fd);
        return;
    }
    QLocalServer::incomingConnection(socketDescriptor);
}

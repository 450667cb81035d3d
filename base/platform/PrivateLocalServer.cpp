/*
 * Runs a local socket server that talks only to processes of its own user. listenPrivately turns a
 * name into a path in the runtime folder and listens there; incomingConnection then asks the
 * kernel for each peer's uid before Qt gets the descriptor. Accepted sockets come out of
 * nextPendingConnection with a bounded buffer and are meant to be read through readMessage, which
 * counts the bytes across calls.
 */
#include "platform/PrivateLocalServer.h"

#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QVariant>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The room in sockaddr_un::sun_path, less the terminating NUL.
constexpr qsizetype kMaxSocketPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;

// What has been read of a connection so far, kept on the socket itself.
const char kReadBytesProperty[] = "veldmarkMessageBytes";
constexpr int kLoggedChars = 128;

// The size is compared as well, so a partly filled structure is not taken for an answer.
bool peerCredentials(int fd, ucred *cred)
{
    socklen_t size = sizeof *cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &size) == 0 && size == sizeof *cred;
}

// The uid the kernel recorded for the peer when it connected, or -1 when it cannot be read.
qint64 peerUid(int fd)
{
    ucred cred {};
    if (!peerCredentials(fd, &cred))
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
    // A separator left in the name would point into a subfolder; "a/b" becomes "a_b".
    safe.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = dir + QLatin1Char('/') + safe;
    // The limit applies to the encoded bytes, not the characters, since a non-ASCII character can
    // take several bytes.
    if (QFile::encodeName(path).size() > kMaxSocketPathBytes) {
        qWarning().noquote() << "[LocalServer] socket path too long for" << serverName << ":" << path;
        return {};
    }
    return path;
}

bool PrivateLocalServer::listenPrivately(const QString &serverName)
{
    m_listenError.clear();
    const QString path = socketPath(serverName);
    if (path.isEmpty()) {
        QString folderError;
        // socketPath gives no reason for an empty path, so the folder is checked again just to
        // fetch its error text.
        PlatformPaths::runtimeDir(&folderError);
        m_listenError = QStringLiteral("no socket for %1: %2")
                            .arg(serverName, folderError.isEmpty() ? QStringLiteral("socket path too long") : folderError);
        return false;
    }
    // A socket file left on disk would make the listen fail with the address in use.
    QLocalServer::removeServer(path);
    setSocketOptions(QLocalServer::UserAccessOption);
    if (listen(path))
        return true;
    m_listenError = QStringLiteral("listen %1: %2").arg(path, errorString());
    return false;
}

QLocalSocket *PrivateLocalServer::nextPendingConnection()
{
    QLocalSocket *socket = QLocalServer::nextPendingConnection();
    if (socket)
        socket->setReadBufferSize(kMaxMessageBytes);
    return socket;
}

QByteArray PrivateLocalServer::readMessage(QLocalSocket *socket)
{
    if (!socket)
        return {};
    const qint64 already = socket->property(kReadBytesProperty).toLongLong();
    // The total is kept on the socket because one message may arrive in several reads. With 500
    // bytes already read, room is 12; reading those 12 reaches 512, so the connection is aborted,
    // yet the 12 bytes are still returned.
    const qint64 room = kMaxMessageBytes - already;
    if (room <= 0) {
        socket->abort();
        return {};
    }
    const QByteArray data = socket->read(room);
    socket->setProperty(kReadBytesProperty, already + data.size());
    if (already + data.size() >= kMaxMessageBytes) {
        qWarning().noquote() << "[LocalServer] message on" << socket->fullServerName() << "reached"
                             << kMaxMessageBytes << "bytes; the rest is dropped";
        socket->abort();
    }
    return data;
}

QString PrivateLocalServer::logText(const QByteArray &message)
{
    const QString text = QString::fromUtf8(message.left(kLoggedChars));
    if (message.size() <= kLoggedChars)
        return text;
    return QStringLiteral("%1... (%2 bytes)").arg(text).arg(message.size());
}

bool PrivateLocalServer::serverProcess(const QLocalSocket &client, qint64 *pid, qint64 *uid)
{
    ucred cred {};
    // A pid of 0 means the kernel could not name the peer in this pid namespace. The outputs are
    // written only on success, and either may be null.
    if (client.socketDescriptor() < 0 || !peerCredentials(int(client.socketDescriptor()), &cred) || cred.pid <= 0)
        return false;
    if (pid)
        *pid = qint64(cred.pid);
    if (uid)
        *uid = qint64(cred.uid);
    return true;
}

void PrivateLocalServer::incomingConnection(quintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    const qint64 uid = peerUid(fd);
    // Compared as qint64, the -1 of an unreadable peer can equal no uid, so such a peer is refused
    // too.
    if (uid != qint64(::geteuid())) {
        ++m_refused;
        // The base class never sees a refused descriptor, so it has to be closed here or it would
        // leak.
        qWarning().noquote() << "[LocalServer] connection refused on" << fullServerName()
                             << ": peer uid" << uid << "is not ours";
        ::close(fd);
        return;
    }
    QLocalServer::incomingConnection(socketDescriptor);
}

/*
 * Accepts local connections from the same user and answers each command line with one line of
 * compact JSON. The commands are handled in the thread that runs the server's event loop, and the
 * answers come from the widget queries, the gap probe and the frame recorder.
 */
#include "TestHookServer.h"

#include "FrameRecorder.h"
#include "GapProbe.h"
#include "WidgetQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel supplies the peer's credentials; a failed or short answer counts as a stranger.
bool peerIsUs(int fd)
{
    ucred cred {};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred
           && cred.uid == ::geteuid();
}

QByteArray line(const QJsonObject &reply)
{
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The recorder is held by reference and must outlive the server; the probe is its child and goes
// with it.
TestHookServer::TestHookServer(const FrameRecorder &frames, QObject *parent)
    : QLocalServer(parent)
    , m_frames(frames)
    , m_gaps(new GapProbe(this))
{
    connect(this, &QLocalServer::newConnection, this, &TestHookServer::serve);
}

bool TestHookServer::listenIn(const QString &folder)
{
    // The name comes from the running executable, not from argv. Program Update with pid 4321
    // listens at "<folder>/Update.4321".
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString path = QDir(folder).absoluteFilePath(
        QStringLiteral("%1.%2").arg(QFileInfo(program).fileName()).arg(QCoreApplication::applicationPid()));
    QDir().mkpath(folder);
    // A socket file left by an earlier process with the same pid would make listen fail.
    QLocalServer::removeServer(path);
    setSocketOptions(QLocalServer::UserAccessOption);
    return listen(path);
}

void TestHookServer::incomingConnection(quintptr socketDescriptor)
{
    // The base class has not taken the descriptor yet, so it must be closed here.
    if (!peerIsUs(int(socketDescriptor))) {
        ::close(int(socketDescriptor));
        return;
    }
    QLocalServer::incomingConnection(socketDescriptor);
}

void TestHookServer::serve()
{
    // One signal may find several connections waiting, so the queue is drained.
    while (QLocalSocket *socket = nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // An incomplete line stays buffered until its newline arrives; several commands
            // arriving together are answered in order.
            while (socket->canReadLine())
                socket->write(answer(socket->readLine().trimmed()));
        });
    }
}

QByteArray TestHookServer::answer(const QByteArray &command)
{
    const QString text = QString::fromUtf8(command);
    if (text == QLatin1String("windows"))
        return line({{QStringLiteral("windows"), WidgetQuery::windows()}});
    if (text.startsWith(QLatin1String("find ")))
        return line({{QStringLiteral("matches"), WidgetQuery::find(text.mid(5))}});
    if (text == QLatin1String("gap reset")) {
        m_gaps->reset();
        return line(m_gaps->report());
    }
    if (text == QLatin1String("gap"))
        return line(m_gaps->report());
    if (text == QLatin1String("frame"))
        return line({{QStringLiteral("frames"), m_frames.frames()}});
    return line({{QStringLiteral("error"), QStringLiteral("unknown command: %1").arg(text)}});
}

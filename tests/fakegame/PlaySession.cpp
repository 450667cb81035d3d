#include "PlaySession.h"

#include "GameFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace {

constexpr int kPingIntervalMs = 5000;
constexpr int kControlPollMs = 200;
constexpr int kAnswerTimeoutMs = 3000;

// The type of an answer line "frame <type> <requestId> <sequence> <payload hex>".
std::string answerType(const std::string &answer)
{
    if (answer.rfind("frame ", 0) != 0)
        return {};
    return answer.substr(6, answer.find(' ', 6) - 6);
}

} // namespace

PlaySession::PlaySession(GameFiles &files, const std::string &pipeName, std::string appId)
    : m_files(files)
    , m_client(std::u16string(pipeName.begin(), pipeName.end()))
    , m_hasPipe(!pipeName.empty())
    , m_appId(std::move(appId))
{
    m_pingTimer.setInterval(kPingIntervalMs);
    QObject::connect(&m_pingTimer, &QTimer::timeout, [this] { ping(); });
    m_controlTimer.setInterval(kControlPollMs);
    QObject::connect(&m_controlTimer, &QTimer::timeout, [this] { pollControlFolder(); });
}

void PlaySession::start()
{
    setState(m_hasPipe ? QStringLiteral("not connected") : QStringLiteral("no pipe"));
    if (m_hasPipe)
        ping();
    m_pingTimer.start();
    if (!qEnvironmentVariable("FAKEGAME_CONTROL").isEmpty())
        m_controlTimer.start();
}

void PlaySession::command(const QString &name)
{
    m_files.log(QStringLiteral("LogVeldmark: command %1").arg(name));
    if (name == QLatin1String("quit")) {
        QCoreApplication::exit(0);
    } else if (name == QLatin1String("restart")) {
        restart();
    } else if (name == QLatin1String("shutdown")) {
        // Plays on: only the monitor is told to make its last scan and end.
        m_files.writeShutdownMeta();
    } else if (name == QLatin1String("crash")) {
        m_files.writeCrashFolder();
        // The crash ends the game as a crash does, without leaving a core file beside it.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        std::abort();
    }
}

std::string PlaySession::request(const std::string &line)
{
    std::string reply;
    m_client.command(line, &reply);
    if (reply != "sent")
        return reply;
    m_client.command("recv " + std::to_string(kAnswerTimeoutMs), &reply);
    return reply;
}

bool PlaySession::shakeHands()
{
    std::string reply;
    m_client.command("close", &reply);
    m_client.command("connect", &reply);
    if (reply != "connected") {
        setState(QStringLiteral("not connected"));
        m_files.log(QStringLiteral("LogVeldmark: pipe not connected: %1").arg(QString::fromStdString(reply)));
        return false;
    }
    const std::string answer = request("handshake " + std::to_string(m_requestId++) + " " + m_appId);
    // The acknowledgement's payload begins with its status, 0 for accepted.
    m_connected = answerType(answer) == "2" && answer.substr(answer.rfind(' ') + 1, 4) == "0000";
    setState(m_connected ? QStringLiteral("connected") : QStringLiteral("handshake refused"));
    m_files.log(QStringLiteral("LogVeldmark: pipe %1").arg(m_state));
    return m_connected;
}

void PlaySession::ping()
{
    if (!m_hasPipe || (!m_connected && !shakeHands()))
        return;
    const std::string answer = request("frame 3 " + std::to_string(m_requestId++) + " +");
    m_connected = answerType(answer) == "4";
    setState(m_connected ? QStringLiteral("connected") : QStringLiteral("lost"));
}

void PlaySession::restart()
{
    if (!m_connected) {
        setState(QStringLiteral("not connected, restart not sent"));
        return;
    }
    // The request carries the game's own code, 0.
    const std::string answer = request("frame 5 " + std::to_string(m_requestId++) + " + 00000000");
    if (answerType(answer) == "6") {
        m_files.log(QStringLiteral("LogVeldmark: restart accepted, ending"));
        QCoreApplication::exit(0);
        return;
    }
    setState(QStringLiteral("restart refused"));
}

void PlaySession::pollControlFolder()
{
    const QDir folder(qEnvironmentVariable("FAKEGAME_CONTROL"));
    for (const QString &name : {QStringLiteral("quit"), QStringLiteral("restart"), QStringLiteral("crash"),
                                QStringLiteral("shutdown")}) {
        if (folder.exists(name) && QFile::remove(folder.filePath(name))) {
            command(name);
            return;
        }
    }
}

void PlaySession::setState(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (onChanged)
        onChanged();
}

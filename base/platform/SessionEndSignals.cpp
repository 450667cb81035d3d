/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary call on the thread that owns the object. The
 * constructor opens the pipe, then installs the handlers, then starts the notifier, so a handler
 * has an end to write to from the start. The byte it writes wakes the notifier, and readSignals()
 * logs and quits outside signal context. The pipe ends are globals because a signal handler gets
 * no object pointer; a non-null m_notifier marks the object that owns them and must tear them
 * down.
 */
#include "platform/SessionEndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends; the handler reaches them through these plain ints only.
int g_readFd = -1;
int g_writeFd = -1;

extern "C" void onSessionEndSignal(int signal)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to act on: the byte may be lost.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &number, 1);
    errno = saved;
}

bool setHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

void closePipe()
{
    if (g_readFd >= 0)
        ::close(g_readFd);
    if (g_writeFd >= 0)
        ::close(g_writeFd);
    g_readFd = -1;
    g_writeFd = -1;
}

} // namespace

SessionEndSignals::SessionEndSignals(Quit quit, QObject *parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
    // A second object stays inactive: its m_notifier remains null, so its destructor leaves the
    // first one's handlers and pipe alone.
    if (g_writeFd >= 0) {
        qWarning() << "[Session] signal handlers already installed in this process";
        return;
    }
    int fds[2] = {-1, -1};
    // Close-on-exec: no child of ours may keep the pipe, non-blocking: the handler never waits.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << "[Session] no signal pipe:" << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];
    for (const int signal : kSignals) {
        if (!setHandler(signal, onSessionEndSignal)) {
            qWarning().noquote() << "[Session] cannot handle" << signalName(signal) << ":"
                                 << QString::fromLocal8Bit(std::strerror(errno));
            // All three go back to the default, also those not reached yet, before the pipe they
            // write to is closed.
            for (const int set : kSignals)
                setHandler(set, SIG_DFL);
            closePipe();
            return;
        }
    }
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEndSignals::readSignals);
}

SessionEndSignals::~SessionEndSignals()
{
    if (!m_notifier)
        return;
    // Handlers go before the pipe: a late signal must not write to a descriptor number that is
    // closed or already reused.
    for (const int signal : kSignals)
        setHandler(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    closePipe();
}

void SessionEndSignals::readSignals()
{
    // SIGINT and SIGTERM caught before one read give the bytes 2 and 15, so count is 2 and 15 is
    // reported. Bytes beyond 16 stay in the pipe and wake the notifier again.
    unsigned char numbers[16];
    const ssize_t count = ::read(g_readFd, numbers, sizeof numbers);
    if (count <= 0)
        return;
    // Several signals in a row end the program once; the last one is the one reported.
    m_lastSignal = numbers[count - 1];
    qInfo().noquote() << "[Session]" << signalName(m_lastSignal) << "received, quitting";
    if (m_quit)
        m_quit(m_lastSignal);
    else
        QCoreApplication::exit(0);
}

QString SessionEndSignals::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

bool SessionEndSignals::isSessionEnd(int signal)
{
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

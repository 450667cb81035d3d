/*
 * Runs the accept loop of the pipe on its own thread. serve() takes one client at a time from
 * waitForClient() through the connected callback, the peer check and a PipeSession to
 * disconnect(), and ends on a stop, a failed wait or after a session that authenticated. The stop
 * event must be drained before the thread starts, as startWorker() does, or the loop ends at once.
 */
#include "PipeWorker.h"

#include "PeerCheck.h"
#include "PipeLog.h"
#include "PipeSession.h"
#include "PipelinkServer.h"
#include "Win32Error.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pipelink {
namespace {

thread_local bool t_onWorker = false;
constexpr int kPauseMs = 50;

} // namespace

bool PipeWorker::onWorkerThread()
{
    return t_onWorker;
}

void PipeWorker::run()
{
    // Set before serve(), whose callbacks may call PipelinkStop(); the check there then throws
    // instead of joining its own thread.
    t_onWorker = true;
    try {
        serve();
    } catch (...) {
        PipeLog::write("worker exception");
        // An exception from the host's state callback, for example, leaves serve() with the client
        // still connected.
        disconnect();
    }
    // The pipe stays, but serves nobody until the host re-creates or stops it: later clients
    // are refused at connect instead of hanging in a queue nobody reads.
    if (m_server.m_listenFd >= 0)
        ::shutdown(m_server.m_listenFd, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(m_server.m_lock);
    m_server.m_authenticated = false;
    m_server.m_restartPending = false;
}

void PipeWorker::serve()
{
    for (;;) {
        if (m_server.stopSignalled())
            return;
        int connFd = -1;
        if (waitForClient(&connFd) != Wait::Connected)
            return;
        PipelinkStateCallback onState = nullptr;
        void *user = nullptr;
        {
            // The callback is copied out so that it runs without the lock and may itself call
            // functions that take it, such as PipelinkIsAuthenticated().
            std::lock_guard<std::mutex> guard(m_server.m_lock);
            m_server.m_connFd = connFd;
            onState = m_server.m_onState;
            user = m_server.m_user;
        }
        if (onState)
            onState(PIPELINK_EVENT_CLIENT_CONNECTED, user);
        // The callback may take long, so a stop that came meanwhile is honoured before the peer is
        // checked.
        if (m_server.stopSignalled()) {
            disconnect();
            return;
        }
        bool authenticated = false;
        if (PeerCheck::check(connFd, m_server.m_gameDir) == PeerCheckResult::Ok) {
            try {
                authenticated = PipeSession(m_server, connFd).run();
            } catch (...) {
                PipeLog::write("session exception");
                // Only this client is dropped: with false here the loop goes on to the next one,
                // even if the handshake had succeeded.
                authenticated = false;
            }
        }
        disconnect();
        if (authenticated || pauseStopped())
            return;
    }
}

PipeWorker::Wait PipeWorker::waitForClient(int *connFd)
{
    for (;;) {
        pollfd fds[2] = {{m_server.m_listenFd, POLLIN, 0}, {m_server.m_stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            const uint32_t code = Win32Error::fromErrno(errno);
            Win32Error::store(code);
            PipeLog::write("ConnectNamedPipe wait failed", code);
            return Wait::Failed;
        }
        if (fds[1].revents & POLLIN)
            return Wait::Stopped;
        // poll() reports these two unasked; without this test a broken listening socket would be
        // polled again and again.
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            Win32Error::store(Win32Error::GenFailure);
            PipeLog::write("ConnectNamedPipe wait failed", Win32Error::GenFailure);
            return Wait::Failed;
        }
        const int fd = ::accept4(m_server.m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            *connFd = fd;
            return Wait::Connected;
        }
        // The client may have gone between poll() and accept4(), which is no reason to stop
        // listening.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            continue;
        const uint32_t code = Win32Error::fromErrno(errno);
        Win32Error::store(code);
        PipeLog::write("ConnectNamedPipe failed", code);
        return Wait::Failed;
    }
}

void PipeWorker::disconnect()
{
    // Closing under the lock keeps a host thread from writing to a descriptor that is being closed
    // or whose number has been reused.
    std::lock_guard<std::mutex> guard(m_server.m_lock);
    m_server.m_authenticated = false;
    m_server.m_restartPending = false;
    if (m_server.m_connFd < 0)
        return;
    // On Linux the descriptor is released even when close() reports EINTR, so that case is neither
    // logged nor retried.
    if (::close(m_server.m_connFd) != 0 && errno != EINTR)
        PipeLog::write("DisconnectNamedPipe failed", Win32Error::fromErrno(errno));
    m_server.m_connFd = -1;
}

bool PipeWorker::pauseStopped()
{
    if (m_server.stopSignalled())
        return true;
    pollfd p{m_server.m_stopFd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, kPauseMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero is the plain time-out and lets the loop go on; a readable stop event or a failed
        // poll() counts as stopped.
        return ready != 0;
    }
}

} // namespace pipelink

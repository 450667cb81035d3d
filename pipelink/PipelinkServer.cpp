/*
 * Owns the listening socket, the stop event and the worker thread, and writes all outgoing frames.
 * Start-up goes through createEvents(), createPipe() and startWorker(); shutdown through
 * signalStop(), joinWorker() and closePipe(), after which a re-creation can start up again with
 * the same stop event. The worker uses the listening socket and the stop event without a lock, so
 * these may change only while no worker runs. m_lock guards what the worker shares with host
 * threads: the connection, the flags, the callbacks and the outgoing sequence.
 */
#include "PipelinkServer.h"

#include "PipeAddress.h"
#include "PipeFrame.h"
#include "PipeLog.h"
#include "PipeWorker.h"
#include "Utf16Text.h"
#include "Win32Error.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pipelink {
namespace {

constexpr size_t kMaxPathLength = 32767;
constexpr int kWriteTimeoutMs = 5000;

// Resolves the path by its text alone, without following symbolic links: "/games//demo/../x/."
// gives "/games/x". A ".." at the root is dropped, and "/" gives an empty string.
std::string lexicallyNormal(const std::string &absolute)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // With a trailing slash, at equals the size once; that pass sees an empty part, and the next
    // value ends the loop.
    while (at <= absolute.size()) {
        size_t end = absolute.find('/', at);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string part = absolute.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += '/' + part;
    return out;
}

void stripTrailingSeparators(std::string *path)
{
    while (!path->empty() && (path->back() == '/' || path->back() == '\\'))
        path->pop_back();
}

} // namespace

PipelinkServer::~PipelinkServer()
{
    try {
        teardown();
    } catch (...) {
        // Only reachable on the worker thread itself, which never owns the record.
    }
}

std::optional<std::string> PipelinkServer::normaliseGameDir(const char16_t *gameDir)
{
    const auto text = Utf16Text::bounded(gameDir, kMaxPathLength);
    if (!text || text->empty())
        return std::nullopt;
    auto path = Utf16Text::toUtf8(*text);
    // A NUL inside the text would cut the path short in any call that takes a C string.
    if (!path || path->find('\0') != std::string::npos)
        return std::nullopt;
    stripTrailingSeparators(&*path);
    if (path->empty())
        return std::nullopt;
    // A relative folder is fixed against the current directory now, so a later change of directory
    // does not move it.
    if (path->front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return std::nullopt;
        *path = std::string(cwd) + '/' + *path;
    }
    std::string normal = lexicallyNormal(*path);
    stripTrailingSeparators(&normal);
    // Empty here means that the path led to the root, as "/a/.." does; the root is not accepted as
    // a game folder.
    if (normal.empty())
        return std::nullopt;
    return normal;
}

bool PipelinkServer::createEvents()
{
    // A re-creation finds the event still open and keeps it; startWorker() empties it.
    if (m_stopFd < 0)
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        Win32Error::storeErrno(errno);
        PipeLog::write("create events failed");
        return false;
    }
    return true;
}

bool PipelinkServer::createPipe(std::u16string_view name)
{
    // The private 0700 folder stands in for the pipe's security descriptor: only our own user
    // can reach a socket inside it.
    const int dirFd = PipeAddress::openPrivateFolder(true);
    if (dirFd < 0) {
        // With errno at 0 there is no system error to translate, so access denied is reported.
        const uint32_t code = errno ? Win32Error::fromErrno(errno) : Win32Error::AccessDenied;
        PipeLog::write("build pipe security failed", code);
        Win32Error::store(code);
        return false;
    }
    const std::string leaf = PipeAddress::leafFor(name);
    sockaddr_un address {};
    socklen_t length = 0;
    int fd = -1;
    int error = 0;
    // Each step runs only if the ones before it succeeded, and errno is saved at once because the
    // clean-up calls may change it. The file is unlinked only in the last branch: after a failed
    // bind() the name may belong to another socket.
    if (!PipeAddress::socketAddress(dirFd, leaf, &address, &length))
        error = errno;
    else if ((fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) < 0)
        error = errno;
    else if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0)
        error = errno;
    else if (::fchmodat(dirFd, leaf.c_str(), 0600, 0) != 0 || ::listen(fd, 1) != 0) {
        error = errno;
        ::unlinkat(dirFd, leaf.c_str(), 0);
    }
    if (error != 0) {
        if (fd >= 0)
            ::close(fd);
        ::close(dirFd);
        const uint32_t code = Win32Error::fromErrno(error);
        PipeLog::write("CreateNamedPipe failed", code);
        Win32Error::store(code == 0 ? Win32Error::AccessDenied : code);
        return false;
    }
    // The members are set only when everything has succeeded, so a failed attempt leaves
    // closePipe() nothing to undo.
    m_listenFd = fd;
    m_dirFd = dirFd;
    m_leaf = leaf;
    Win32Error::store(Win32Error::Success);
    PipeLog::write("pipe created");
    return true;
}

void PipelinkServer::closePipe()
{
    // The socket goes before the folder, because unlinkat() still needs m_dirFd and m_leaf. The -1
    // marks make a second call do nothing.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // The socket file goes with the pipe, as a Windows pipe vanishes with its last handle.
        ::unlinkat(m_dirFd, m_leaf.c_str(), 0);
    }
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
        m_dirFd = -1;
    }
    m_leaf.clear();
}

void PipelinkServer::startWorker()
{
    uint64_t drained = 0;
    // A read resets the event's counter, and the next one fails because the event is non-blocking.
    // Undrained, the stop that ended the last worker would end the new one too.
    while (::read(m_stopFd, &drained, sizeof drained) > 0) {
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = false;
    }
    // The previous worker must have been joined: assigning to a std::thread that is still joinable
    // terminates the process.
    m_worker = std::thread([this] { PipeWorker(*this).run(); });
}

void PipelinkServer::signalStop()
{
    {
        // The flag makes PipelinkReplyRestart refuse from now on; the event then wakes the worker
        // from its waits for a client or a frame.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void PipelinkServer::joinWorker()
{
    // Nothing to do when no worker was started or it was joined before, so teardown() can run
    // twice, from stop() and then the destructor.
    if (!m_worker.joinable())
        return;
    if (m_worker.get_id() == std::this_thread::get_id())
        throw std::logic_error("join on the worker thread");
    m_worker.join();
}

bool PipelinkServer::stopSignalled() const
{
    if (m_stopFd < 0)
        return true;
    pollfd p{m_stopFd, POLLIN, 0};
    // A look without waiting that does not consume the event: once signalled, it stays so for
    // every later check until startWorker() drains it.
    return ::poll(&p, 1, 0) > 0;
}

void PipelinkServer::teardown()
{
    signalStop();
    // The worker must be gone before the descriptors it polls are closed, or it could poll a
    // number already reused.
    joinWorker();
    closePipe();
    if (m_stopFd >= 0) {
        ::close(m_stopFd);
        m_stopFd = -1;
    }
    m_started = false;
    // Taken only after the join, because the worker needs this lock for its last steps and joining
    // while holding it would deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_authenticated = false;
    m_restartPending = false;
    m_onRestartRequest = nullptr;
    m_onState = nullptr;
    m_user = nullptr;
}

bool PipelinkServer::writeFrameLocked(PipeMessageType type, uint64_t requestId,
                                      const uint8_t *payload, uint32_t length)
{
    // The caller must hold m_lock from here to the return, so that no other frame takes the same
    // sequence number and the connection stays open.
    std::vector<uint8_t> frame;
    if (!PipeFrame::encode(uint16_t(type), requestId, m_outgoingSequence, payload, length, &frame))
        return false;
    if (m_connFd < 0 || frame.empty() || frame.size() > kMaxMessageSize || m_stopFd < 0)
        return false;
    // One deadline covers all retries: if the first wait used 3000 ms, the next gets at most 2000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    const char *failLine = "WriteFile failed";
    for (;;) {
        // MSG_NOSIGNAL: a client that has gone must not end the launcher with SIGPIPE.
        const ssize_t n = ::send(m_connFd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            if (size_t(n) != frame.size())
                return false;
            ++m_outgoingSequence;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            const uint32_t code = Win32Error::fromErrno(errno);
            Win32Error::store(code);
            PipeLog::write(failLine, code);
            return false;
        }
        // A full socket: wait for room, the stop event or the time-out; the last two give up
        // silently and leave the sequence number to the next frame.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{m_connFd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up of the client also makes poll() return, and the next send() then reports the
        // actual error.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            return false;
        // Changes only the log wording, for a send that fails after at least one wait.
        failLine = "WriteFile wait failed";
    }
}

} // namespace pipelink

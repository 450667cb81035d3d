/*
 * Decides whether the process at the other end of a connected Unix socket may be served. check
 * takes the peer's pid and uid from the socket, pins that process with a pidfd, and reads its
 * start time and executable path through /proc while the pin is held. The image link is read
 * before the last liveness probe but judged after it, so a peer that vanished is reported as Pid
 * and not as Path. The first rule that fails is logged and ends the check.
 */
#include "PeerCheck.h"

#include "PipeLog.h"
#include "Win32Error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pipelink {
namespace {

constexpr size_t kImageBufferSize = 32768;

// Debian 12's <sys/pidfd.h> lacks C++ linkage, so the two calls go through syscall().
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdAlive(int pidFd)
{
    // Signal 0 delivers nothing; the kernel only tests that the process exists and may be
    // signalled. check calls this after the uid test, so another user's process is refused before
    // it.
    return ::syscall(SYS_pidfd_send_signal, pidFd, 0, nullptr, 0) == 0;
}

std::optional<ucred> peerCredentials(int fd)
{
    ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred
        || cred.pid <= 0)
        return std::nullopt;
    return cred;
}

std::string procPath(pid_t pid, const char *leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since boot. The command name
// (field 2) may hold spaces and parentheses, so the fields are counted after its last ')'.
std::optional<unsigned long long> startTime(pid_t pid)
{
    const int fd = ::open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const std::string text(buffer, size_t(n));
    size_t at = text.rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    // The search starts on the ')' that ends field 2, so the first pass stops at the space before
    // field 3 and the twentieth at the space before field 22.
    for (int field = 2; field < 22; ++field) {
        at = text.find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str() + at + 1, &end, 10);
    if (end == text.c_str() + at + 1)
        return std::nullopt;
    return value;
}

std::optional<std::string> image(pid_t pid)
{
    std::vector<char> buffer(kImageBufferSize);
    const ssize_t n = ::readlink(procPath(pid, "exe").c_str(), buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target without an error, so a result that fills
    // all 32768 bytes may be incomplete and is refused.
    if (n <= 0 || size_t(n) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), size_t(n));
}

std::optional<std::string> realFolder(const std::string &path)
{
    // The /proc exe link holds a resolved path, so symlinks in the configured folder must be
    // resolved too before the strings can be compared.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

PeerCheckResult refusePid()
{
    PipeLog::write("peer check failed: pid");
    return PeerCheckResult::Pid;
}

} // namespace

bool PeerCheck::imageMatches(const std::string &image, const std::string &realGameDir)
{
    for (std::string_view name : kAcceptedNames) {
        if (image == realGameDir + "/" + std::string(name))
            return true;
    }
    return false;
}

PeerCheckResult PeerCheck::check(int connFd, const std::string &gameDir)
{
    const auto first = peerCredentials(connFd);
    if (!first)
        return refusePid();
    const int pidFd = pidfdOpen(first->pid);
    if (pidFd < 0) {
        PipeLog::write("peer check failed: pid", Win32Error::fromErrno(errno));
        return PeerCheckResult::Pid;
    }
    // Closes the pidfd on every return below; it has to stay open until the liveness probe.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{pidFd};

    const auto startedFirst = startTime(first->pid);
    const auto again = peerCredentials(connFd);
    const auto startedAgain = startTime(first->pid);
    if (!startedFirst || !again || again->pid != first->pid || !startedAgain
        || *startedAgain != *startedFirst)
        return refusePid();

    if (first->uid != ::geteuid() || again->uid != first->uid) {
        PipeLog::write("peer check failed: sid");
        return PeerCheckResult::Sid;
    }

    const auto exe = image(first->pid);
    // Still the pinned process after the reads: /proc/<pid> cannot have named another one.
    if (!pidfdAlive(pidFd))
        return refusePid();
    const auto folder = realFolder(gameDir);
    if (!exe || !folder || !imageMatches(*exe, *folder)) {
        PipeLog::write("peer check failed: path");
        return PeerCheckResult::Path;
    }
    return PeerCheckResult::Ok;
}

} // namespace pipelink

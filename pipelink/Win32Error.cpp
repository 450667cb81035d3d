/*
 * Translates errno values into Win32 error numbers and keeps the latest stored number in one
 * atomic that all threads share, so a code stored on one thread can be read on another.
 */
#include "Win32Error.h"

#include <atomic>
#include <cerrno>

namespace pipelink {
namespace {

// One value for the process, not one per thread: a later store from any thread replaces an earlier
// code.
std::atomic<uint32_t> g_lastError{0};

} // namespace

uint32_t Win32Error::fromErrno(int error)
{
    switch (error) {
    case 0:
        return Success;
    case ENOENT:
    case ECONNREFUSED:
        return FileNotFound;
    case EMFILE:
    case ENFILE:
        return TooManyOpenFiles;
    case EPERM:
    case EACCES:
    case EADDRINUSE: // a socket of that name exists: the first-instance rule of the pipe
    case ELOOP:      // the private folder was a link
        return AccessDenied;
    case EBADF:
        return InvalidHandle;
    case ENOMEM:
    case ENOBUFS:
        return OutOfMemory;
    case ENOSYS:
    case EOPNOTSUPP:
        return NotSupported;
    case EINVAL:
    case ESRCH:
        return InvalidParameter;
    case EPIPE:
    case ECONNRESET:
        return BrokenPipe;
    case ENOSPC:
        return DiskFull;
    case EEXIST:
        return AlreadyExists;
    case ENAMETOOLONG:
        return FilenameTooLong;
    case ENOTCONN:
        return PipeNotConnected;
    case EMSGSIZE:
        return MoreData;
    case ENOTDIR:
        return Directory;
    case ETIMEDOUT:
        return Timeout;
    default:
        // A value without a case, such as EXDEV, becomes 31, so no failure is turned into 0, the
        // number for success.
        return GenFailure;
    }
}

void Win32Error::store(uint32_t code)
{
    g_lastError.exchange(code);
}

uint32_t Win32Error::last()
{
    // Relaxed order is enough for the number itself; the load makes no other memory visible.
    return g_lastError.load(std::memory_order_relaxed);
}

} // namespace pipelink

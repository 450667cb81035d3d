/*
 * Maps a pipe name to a Unix socket in a folder private to the user and connects to it. connectTo
 * opens and checks the folder, derives the file name, builds an address that runs through the open
 * folder descriptor, and then connects, so that descriptor has to outlive the connect call.
 * Failures come back as -1 or false with the reason in errno.
 */
#include "PipeAddress.h"

#include "PipeName.h"
#include "Sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pipelink {
namespace {

bool isPlainChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_' || c == u'-' || c == u'.';
}

// The ban on a leading dot also rules out "." and "..". A plain leaf has at most 64 characters and
// a hashed one has 66, so the two kinds never collide.
bool isPlainSuffix(std::u16string_view suffix)
{
    if (suffix.empty() || suffix.size() > PipeAddress::kMaxPlainLeaf || suffix.front() == u'.')
        return false;
    for (char16_t c : suffix) {
        if (!isPlainChar(c))
            return false;
    }
    return true;
}

} // namespace

std::string PipeAddress::folderPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/pipelink";
    return "/tmp/pipelink-" + std::to_string(::geteuid());
}

std::string PipeAddress::leafFor(std::u16string_view name)
{
    // A name no longer than the prefix yields an empty suffix, which takes the hashed form. The
    // prefix itself is not compared here.
    const std::u16string_view suffix = name.size() > PipeName::kPrefix.size()
                                           ? name.substr(PipeName::kPrefix.size())
                                           : std::u16string_view();
    if (isPlainSuffix(suffix))
        return std::string(suffix.begin(), suffix.end());
    std::string bytes;
    bytes.reserve(suffix.size() * 2);
    for (char16_t c : suffix) {
        // Low byte first whatever the host's order: U+00E9 gives E9 00.
        bytes.push_back(char(c & 0xff));
        bytes.push_back(char(c >> 8));
    }
    return "h-" + Sha256::hexDigest(bytes.data(), bytes.size());
}

int PipeAddress::openPrivateFolder(bool create)
{
    const std::string path = folderPath();
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The tests look at the open descriptor and not the path, so the folder cannot be swapped
    // between test and use. The mask 07777 includes the setgid and sticky bits, so 02700 is
    // refused.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 07777) != 0700) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool PipeAddress::socketAddress(int dirFd, const std::string &leaf, sockaddr_un *address,
                                socklen_t *length)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // Even a ten-digit descriptor and a 66-character leaf make 91 characters, below the 108 bytes
    // of sun_path on Linux.
    const int n = std::snprintf(address->sun_path, sizeof address->sun_path,
                                "/proc/self/fd/%d/%s", dirFd, leaf.c_str());
    if (n < 0 || size_t(n) >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(n) + 1);
    return true;
}

int PipeAddress::connectTo(std::u16string_view name)
{
    const int dirFd = openPrivateFolder(false);
    if (dirFd < 0)
        return -1;
    sockaddr_un address {};
    socklen_t length = 0;
    int fd = -1;
    if (socketAddress(dirFd, leafFor(name), &address, &length))
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        // close may change errno, so connect's error is kept across it.
        const int error = errno;
        ::close(fd);
        fd = -1;
        errno = error;
    }
    const int error = errno;
    ::close(dirFd);
    errno = error;
    return fd;
}

} // namespace pipelink

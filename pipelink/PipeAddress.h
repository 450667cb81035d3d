#pragma once

#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>

namespace pipelink {

// Where a pipe name lives on Linux: a SOCK_SEQPACKET Unix socket (message boundaries kept, as in
// a message-mode pipe) in a private folder, "$XDG_RUNTIME_DIR/pipelink", else
// "/tmp/pipelink-<uid>". Never the abstract namespace, which has no permission check. The
// launcher and the game client both go through this one mapping.
class PipeAddress
{
public:
    static constexpr size_t kMaxPlainLeaf = 64;

    static std::string folderPath();

    // The socket's file name for a name that passed PipeName's rule: the text after the prefix
    // when it is short and made of [A-Za-z0-9._-] (not starting with '.'); otherwise "h-" and
    // the SHA-256 of the suffix's UTF-16LE bytes in hex, so any name fits a socket path.
    static std::string leafFor(std::u16string_view name);
    static std::string socketPath(std::u16string_view name) { return folderPath() + '/' + leafFor(name); }

    // Opens the private folder (making it 0700 first when asked), refusing a link, a folder of
    // another owner and any mode but 0700. The descriptor or -1 with errno set.
    static int openPrivateFolder(bool create);

    // The address of <leaf> inside the folder open as dirFd, spelled through /proc/self/fd so
    // the folder that was checked is the one used and a long folder path still fits sun_path.
    static bool socketAddress(int dirFd, const std::string &leaf, sockaddr_un *address,
                              socklen_t *length);

    // The client side: a close-on-exec socket connected to the pipe, or -1 with errno set.
    static int connectTo(std::u16string_view name);
};

} // namespace pipelink

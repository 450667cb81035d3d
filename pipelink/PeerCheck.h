#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pipelink {

enum class PeerCheckResult : int { Ok = 0, Pid = 1, Sid = 2, Path = 4 };

// Admits only a game client: a process of our own user whose executable is one of the game's
// client programs directly inside the configured game folder. The process is pinned with a
// pidfd and its start time is read before and after, so a process that exits and hands its pid
// to another cannot pass with the other's image.
class PeerCheck
{
public:
    // Tested in this order; Linux paths are compared exactly (case matters).
    static constexpr std::array<std::string_view, 3> kAcceptedNames = {
        "VeldmarkClient-Win64-Shipping", "VeldmarkClient-Win64-Test", "VeldmarkClient"};

    static PeerCheckResult check(int connFd, const std::string &gameDir);

    // True when image (a /proc/<pid>/exe target) is realGameDir + "/" + an accepted name; a
    // deleted image (" (deleted)" appended by the kernel) never matches.
    static bool imageMatches(const std::string &image, const std::string &realGameDir);
};

} // namespace pipelink

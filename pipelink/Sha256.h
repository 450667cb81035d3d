#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pipelink {

// SHA-256, carried here because the library links nothing but the C++ runtime; it only shortens
// pipe names that do not fit a socket path, so speed does not matter.
class Sha256
{
public:
    static std::array<uint8_t, 32> digest(const void *data, size_t size);
    static std::string hexDigest(const void *data, size_t size);
};

} // namespace pipelink

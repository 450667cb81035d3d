#pragma once

#include <cstddef>

namespace pipelink {

// Bytes from the kernel's random generator (getrandom), for pipe names and server nonces.
class SecureRandom
{
public:
    static bool fill(void *buffer, size_t size);
};

} // namespace pipelink

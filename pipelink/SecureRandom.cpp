/*
 * Fills a caller's buffer with kernel random bytes, asking again until the whole size is served or
 * getrandom fails.
 */
#include "SecureRandom.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace pipelink {

bool SecureRandom::fill(void *buffer, size_t size)
{
    auto *out = static_cast<uint8_t *>(buffer);
    while (size > 0) {
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
        // written.
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace pipelink

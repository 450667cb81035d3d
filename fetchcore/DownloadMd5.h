#pragma once

#include "fetchcore_global.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Head-and-tail MD5: the digest of the first MiB of a file followed, for a larger file, by its
// last MiB. It identifies a package file cheaply whatever its size.
constexpr int64_t kHeadTailWindow = 1048576;

FETCHCORE_EXPORT std::string toHex(const unsigned char *bytes, size_t count);
FETCHCORE_EXPORT bool md5Hex(const void *buffer, size_t length, std::string &hex);
FETCHCORE_EXPORT bool headTailMd5(const std::string &path, std::string &hex, int64_t &size);
// Digests from a server may come in upper case; ours are lower case. Comparing the expected
// value folded to lower case keeps an upper-case digest from forcing endless re-downloads.
FETCHCORE_EXPORT bool sameDigest(const std::string &computed, const std::string &expected);

class FETCHCORE_EXPORT DownloadMd5
{
public:
    DownloadMd5() = delete;
    // The file exists, has the expected size and, when an MD5 is expected, that head-and-tail
    // digest. The size alone decides when no MD5 is given.
    static bool checkFileHeadTailMd5(const std::string &path, const std::string &expectedMd5,
                                     uint64_t expectedSize);
};

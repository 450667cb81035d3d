/*
 * Computes MD5 digests as lower-case hex, over a memory buffer or over the first and last window
 * of a file, and checks a file on disk against an expected size and digest. The check goes from
 * cheap to costly: existence and type, then size, then the digest, which is skipped when none is
 * expected.
 */
#include "DownloadMd5.h"

#include "DownloadFiles.h"
#include "DownloadLogLine.h"
#include "FileReader.h"
#include "Md5State.h"

#include <vector>

std::string toHex(const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    if (!bytes || count == 0)
        return hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: byte 0x4f gives '4' and then 'f'.
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
    }
    return hex;
}

bool md5Hex(const void *buffer, size_t length, std::string &hex)
{
    hex.clear();
    // A null buffer is refused only when there are bytes to read from it.
    if (length > 0 && !buffer)
        return false;
    Md5State state;
    if (!state.update(buffer, length))
        return false;
    return state.finalHex(hex);
}

namespace {

bool feedWindow(FileReader &reader, Md5State &state, std::vector<unsigned char> &buffer, size_t wanted)
{
    const size_t got = reader.readBytes(buffer.data(), wanted);
    return got > 0 && state.update(buffer.data(), got);
}

} // namespace

bool headTailMd5(const std::string &path, std::string &hex, int64_t &size)
{
    hex.clear();
    size = 0;
    const int64_t length = downloadfs::fileSize(path);
    if (length < 0)
        return false;
    // Set before the file is opened, so the caller gets the size even when hashing fails later.
    size = length;
    FileReader reader;
    if (!reader.openForRead(path))
        return false;
    Md5State state;
    if (state.state() != Md5State::Ready)
        return false;
    std::vector<unsigned char> buffer(kHeadTailWindow, 0);
    // A file of 1572864 bytes is larger than the window, so the tail starts at offset 524288 and
    // the bytes from there up to 1048576 are hashed twice. A file of exactly one window takes the
    // other branch and is hashed once.
    if (length > kHeadTailWindow) {
        if (!feedWindow(reader, state, buffer, kHeadTailWindow) || !reader.seekTo(length - kHeadTailWindow)
            || !feedWindow(reader, state, buffer, kHeadTailWindow))
            return false;
    } else if (length > 0 && !feedWindow(reader, state, buffer, size_t(length))) {
        return false;
    }
    return state.finalHex(hex);
}

bool sameDigest(const std::string &computed, const std::string &expected)
{
    if (computed.size() != expected.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        char c = expected[i];
        // Only the expected side is folded, so computed has to be lower case already, as toHex
        // makes it.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (computed[i] != c)
            return false;
    }
    return true;
}

bool DownloadMd5::checkFileHeadTailMd5(const std::string &path, const std::string &expectedMd5,
                                       uint64_t expectedSize)
{
    if (!downloadfs::fileExists(path) || !downloadfs::isRegularFile(path))
        return false;
    const int64_t size = downloadfs::fileSize(path);
    if (size < 0)
        return false;
    // Negative sizes have been turned away above, so the cast cannot make a huge size out of an
    // error value.
    if (static_cast<uint64_t>(size) != expectedSize) {
        logWarning() << "[DownloadMd5][checkFileHeadTailMd5] size mismatch." << "filePath=" << path
                     << "expectedSize=" << expectedSize << "actualSize=" << size;
        return false;
    }
    if (expectedMd5.empty())
        return true;
    std::string actual;
    int64_t hashedSize = 0;
    if (!headTailMd5(path, actual, hashedSize) || actual.empty() || !sameDigest(actual, expectedMd5)) {
        logWarning() << "[DownloadMd5][checkFileHeadTailMd5] md5 mismatch." << "filePath=" << path
                     << "expectedMd5=" << expectedMd5 << "actualMd5=" << actual;
        return false;
    }
    return true;
}

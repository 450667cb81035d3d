#pragma once

#include "fetchcore_global.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

class BlockHasher;
class Md5State;

// Hands what a transfer writes into its temp file to the worker's hasher without copying it:
// the hasher reads the file's own pages, mapped read-only, a window at a time. The writer
// reports each write that reached the file (its stream is unbuffered, so a written byte is in
// the file's pages); a window goes to the hasher once it is full, the last, shorter one with
// finish(). Each window stays mapped until the hasher is done with it. The hasher's ring bounds
// how far the writer may run ahead of the hashing; past that the writer waits.
//
// Where the file cannot be mapped, the feed waits for the hasher and reads the window back
// into the digest itself, so the digest still covers the bytes in file order.
class FETCHCORE_EXPORT MappedHashFeed
{
public:
    // With the worker's ring of views the writer may run up to 256 MiB ahead of the hashing:
    // enough that the sync of a large file overlaps most of what the hashing still has to do.
    static constexpr size_t kWindow = 4 * 1048576;

    MappedHashFeed() = default;
    virtual ~MappedHashFeed();
    MappedHashFeed(const MappedHashFeed &) = delete;
    MappedHashFeed &operator=(const MappedHashFeed &) = delete;

    // fd is a readable descriptor of the file, offset where its next written byte lands. The
    // descriptor is used only until finish(); failed is set when the digest cannot be fed.
    void begin(BlockHasher *hasher, int fd, int64_t offset, Md5State *digest, std::atomic<bool> *failed,
               size_t window = kWindow);
    bool active() const { return m_hasher != nullptr; }
    // count more bytes reached the file.
    void wrote(size_t count);
    // Hands over everything written so far.
    void finish();
    // Waits until the hasher has hashed what it was handed (hash) or has dropped what it had
    // not hashed yet (the digest is then incomplete), releases the windows and ends the feed.
    void end(bool hash);

protected:
    // Maps length bytes of the file from start (a page boundary) for reading; null when the
    // file cannot be mapped.
    virtual const char *mapWindow(int fd, int64_t start, size_t length);

private:
    struct Window
    {
        const char *address = nullptr;
        size_t length = 0;
        uint64_t view = 0; // the hasher's number for the window's view
    };

    void handOver(int64_t until);
    void readBack(int64_t from, size_t count);
    void releaseHashed();
    void releaseAll();

    BlockHasher *m_hasher = nullptr;
    int m_fd = -1;
    Md5State *m_digest = nullptr;
    std::atomic<bool> *m_failed = nullptr;
    size_t m_window = kWindow;
    int64_t m_handed = 0;  // the bytes before this offset are with the hasher
    int64_t m_written = 0; // the end of what reached the file
    std::deque<Window> m_windows;
};

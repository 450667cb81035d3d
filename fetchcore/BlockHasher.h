#pragma once

#include "fetchcore_global.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class Md5State;

// Feeds whole-file digests on a thread of its own, so a transfer does not wait for MD5 between
// two receive buffers. One hasher serves one worker: the blocks it is handed are copied into a
// small bounded queue and hashed in the order they arrived, each into the digest it names.
// submit blocks while the queue is full; drain returns once everything handed over is hashed,
// after which the caller may read or reset the digests again. The thread starts with the first
// block and ends with the hasher.
class FETCHCORE_EXPORT BlockHasher
{
public:
    explicit BlockHasher(size_t maxQueuedBlocks = 8);
    ~BlockHasher();
    BlockHasher(const BlockHasher &) = delete;
    BlockHasher &operator=(const BlockHasher &) = delete;

    // failed is set (never cleared) when an update of the digest fails.
    void submit(Md5State *digest, std::atomic<bool> *failed, const char *data, size_t size);
    void drain();
    bool running() const { return m_thread.joinable(); }

private:
    struct Block
    {
        Md5State *digest = nullptr;
        std::atomic<bool> *failed = nullptr;
        std::vector<char> bytes;
    };

    void run();

    const size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_queue;
    std::vector<std::vector<char>> m_spare; // buffers of hashed blocks, reused for new ones
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

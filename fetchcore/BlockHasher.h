#pragma once

#include "fetchcore_global.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Md5State;

// Feeds whole-file digests on a thread of its own, so a transfer does not wait for MD5 between
// two receive buffers. One hasher serves one worker, which is its only producer.
//
// The producer hands over views: bytes that stay where they are, unchanged and readable, until
// the hasher is done with them (hashed() has passed the number submit gave the view). The
// hasher digests the views in the order they came, each into the digest it names. Views pass
// through a ring shared through two counters: neither side takes a lock while the other keeps
// up. The hasher sleeps only when the ring is empty, the producer only when it is full (in
// submit: the back-pressure) or when it waits in drain; each is woken only then.
//
// The thread starts with the first view and ends with the hasher, after the views still in
// the ring are hashed.
class FETCHCORE_EXPORT BlockHasher
{
public:
    // beforeView, when given, runs on the hasher's thread before each view it is about to hash,
    // with the view's number: tests slow the hasher down or hold it with it.
    explicit BlockHasher(size_t ringSize = kDefaultRingSize, std::function<void(uint64_t)> beforeView = {});
    ~BlockHasher();
    BlockHasher(const BlockHasher &) = delete;
    BlockHasher &operator=(const BlockHasher &) = delete;

    // A transfer hands over views of at most a few MiB, so the ring lets the hasher fall this
    // many views behind the writer before the writer waits.
    static constexpr size_t kDefaultRingSize = 64;

    // Hands a view over, waiting while the ring is full; returns the view's number (counted
    // from 1). failed is set (never cleared) when an update of the digest fails. An empty view
    // or one without a digest is not handed over; its number is that of the last view.
    uint64_t submit(Md5State *digest, std::atomic<bool> *failed, const char *data, size_t size);
    // Every view numbered up to this is done with: hashed, or dropped.
    uint64_t hashed() const { return m_tail.load(std::memory_order_acquire); }
    // Returns once every view handed over is hashed; the caller may then read or reset the
    // digests and release the bytes.
    void drain();
    // The views handed over so far and not yet hashed are left out of their digests, which
    // are then incomplete; the view being hashed is finished. Returns at once: drain() then
    // waits until the hasher holds none.
    void dropPending();
    bool running() const { return m_thread.joinable(); }

private:
    struct View
    {
        Md5State *digest = nullptr;
        std::atomic<bool> *failed = nullptr;
        const char *data = nullptr;
        size_t size = 0;
    };

    void run();
    bool takeNext(uint64_t position);
    void finished(uint64_t position);
    void waitUntilPending(uint64_t most);

    std::vector<View> m_ring;
    const std::function<void(uint64_t)> m_beforeView;
    // Views handed over (written by the producer) and views done with (by the hasher); the
    // ring holds the views between the two.
    std::atomic<uint64_t> m_head{0};
    std::atomic<uint64_t> m_tail{0};
    // Views numbered up to this are dropped rather than hashed.
    std::atomic<uint64_t> m_dropUpTo{0};
    // Who sleeps, and what would wake the producer: at most this many views still pending.
    std::atomic<bool> m_hasherAsleep{false};
    std::atomic<bool> m_producerAsleep{false};
    std::atomic<uint64_t> m_producerWaitsFor{0};
    std::atomic<bool> m_quit{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

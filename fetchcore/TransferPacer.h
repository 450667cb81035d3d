#pragma once

#include "fetchcore_global.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// The run's speed limit as one token bucket shared by the running transfers. Each transfer
// is a member with its own part of the bucket, refilled at limit/members; what a member cannot
// hold (its part is full) goes to a spare pool that any hungry member draws from, so a slow
// transfer's unused share is not lost to the others. All tokens together never exceed the
// burst, so over any stretch of time t the run takes at most limit*t + burst (+ one chunk
// per member, see take).
//
// A transfer asks before it accepts a chunk of body: take charges the chunk when the member
// is not in debt and refuses otherwise, and the caller then pauses the transfer until waitFor
// says the member may take again. A chunk may drive the member into debt, so a receive buffer
// larger than the member's part never stalls a transfer for good.
//
// The time is passed in by the caller, so the bucket runs as well on a fake clock as on the
// steady one. Safe to use from several workers at once; without a limit take costs one
// atomic read.
class FETCHCORE_EXPORT TransferPacer
{
public:
    using Clock = std::chrono::steady_clock;
    using Member = uint64_t;

    static constexpr uint64_t kMinBurst = 16 * 1024;
    static constexpr uint64_t kMaxBurst = 256 * 1024;

    explicit TransferPacer(Clock::time_point now = Clock::now());
    TransferPacer(const TransferPacer &) = delete;
    TransferPacer &operator=(const TransferPacer &) = delete;

    // An eighth of a second at the limit, within 16 and 256 KiB.
    static uint64_t burstFor(uint64_t bytesPerSecond);

    // 0 lifts the limit. The tokens earned up to now are earned at the old rate.
    void setLimit(uint64_t bytesPerSecond, Clock::time_point now);
    uint64_t limit() const { return m_limit.load(std::memory_order_relaxed); }

    // A transfer joins empty-handed: it earns its first tokens from now on (or draws spare ones).
    Member join(Clock::time_point now);
    void leave(Member member, Clock::time_point now);
    size_t memberCount() const;

    // Whether member may accept bytes now; when it may, the bytes are charged.
    bool take(Member member, size_t bytes, Clock::time_point now);
    // How long until member may take again; zero when it may now.
    Clock::duration waitFor(Member member, Clock::time_point now);
    // The member's own tokens (negative while in debt) and the spare pool, for the tests.
    double tokens(Member member, Clock::time_point now);
    double spare(Clock::time_point now);

private:
    void refill(Clock::time_point now);
    double memberCap() const;
    void drawSpare(double &tokens);

    std::atomic<uint64_t> m_limit{0};
    mutable std::mutex m_mutex;
    uint64_t m_burst = kMinBurst;
    Clock::time_point m_last;
    double m_spare = 0;
    Member m_next = 1;
    std::unordered_map<Member, double> m_tokens;
};

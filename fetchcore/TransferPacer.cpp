/*
 * Keeps a token balance per member and a shared spare pool, all under one mutex. Balances are
 * brought up to date lazily: calls that read or change them first run refill, which turns the time
 * since the last call into tokens. take then charges a chunk, and waitFor turns a remaining debt
 * into a time.
 */
#include "TransferPacer.h"

#include <algorithm>
#include <cmath>

TransferPacer::TransferPacer(Clock::time_point now)
    : m_last(now)
{
}

uint64_t TransferPacer::burstFor(uint64_t bytesPerSecond)
{
    // 1,000,000 bytes/s gives a burst of 125,000; 100,000 would give 12,500 and is raised to
    // 16,384.
    return std::clamp<uint64_t>(bytesPerSecond / 8, kMinBurst, kMaxBurst);
}

void TransferPacer::setLimit(uint64_t bytesPerSecond, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refill(now);
    m_limit.store(bytesPerSecond, std::memory_order_relaxed);
    m_burst = burstFor(bytesPerSecond);
    if (bytesPerSecond == 0) {
        // Debts made under the old limit must not stall a transfer when a limit comes back.
        for (auto &entry : m_tokens)
            entry.second = 0;
        m_spare = 0;
        return;
    }
    const double cap = memberCap();
    double held = 0;
    for (auto &entry : m_tokens) {
        entry.second = std::min(entry.second, cap);
        // Only positive balances count as held; a member's debt makes no extra room for the spare
        // pool.
        held += std::max(0.0, entry.second);
    }
    m_spare = std::clamp(m_spare, 0.0, std::max(0.0, double(m_burst) - held));
}

TransferPacer::Member TransferPacer::join(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refilling before the member is added keeps it from sharing in time that passed before it
    // joined.
    refill(now);
    const Member member = m_next++;
    m_tokens.emplace(member, 0.0);
    return member;
}

void TransferPacer::leave(Member member, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refill(now);
    m_tokens.erase(member);
}

size_t TransferPacer::memberCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokens.size();
}

double TransferPacer::memberCap() const
{
    return m_tokens.empty() ? double(m_burst) : double(m_burst) / double(m_tokens.size());
}

// Earned tokens are dealt out evenly; a member's part spills into the spare pool once full,
// and the pool holds only what keeps every token together within the burst.
void TransferPacer::refill(Clock::time_point now)
{
    // Workers read the clock before they get the lock, so a call may bring an older time; it earns
    // nothing and must not move m_last back.
    if (now <= m_last)
        return;
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    // Moves on even without a limit, so unlimited time is not paid out as tokens once a limit
    // returns.
    m_last = now;
    const uint64_t limit = m_limit.load(std::memory_order_relaxed);
    if (limit == 0)
        return;
    const double earned = double(limit) * seconds;
    double held = 0;
    if (!m_tokens.empty()) {
        const double cap = memberCap();
        const double each = earned / double(m_tokens.size());
        for (auto &entry : m_tokens) {
            entry.second += each;
            // With a burst of 16,384 and two members the cap is 8,192. At 100,000 bytes/s, 0.1 s
            // earns each 5,000; a member holding 6,000 reaches 11,000, keeps 8,192 and spills
            // 2,808.
            if (entry.second > cap) {
                m_spare += entry.second - cap;
                entry.second = cap;
            }
            held += std::max(0.0, entry.second);
        }
    } else {
        m_spare += earned;
    }
    m_spare = std::min(m_spare, std::max(0.0, double(m_burst) - held));
}

void TransferPacer::drawSpare(double &tokens)
{
    if (tokens >= 0 || m_spare <= 0)
        return;
    const double moved = std::min(m_spare, -tokens);
    m_spare -= moved;
    tokens += moved;
}

bool TransferPacer::take(Member member, size_t bytes, Clock::time_point now)
{
    if (m_limit.load(std::memory_order_relaxed) == 0)
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    refill(now);
    const auto found = m_tokens.find(member);
    if (found == m_tokens.end())
        return true;
    double &tokens = found->second;
    // Spare tokens only pay off debt, up to zero, and zero is enough to take; the second draw
    // below covers what this chunk has just overdrawn.
    drawSpare(tokens);
    if (tokens < 0)
        return false;
    tokens -= double(bytes);
    drawSpare(tokens);
    return true;
}

TransferPacer::Clock::duration TransferPacer::waitFor(Member member, Clock::time_point now)
{
    if (m_limit.load(std::memory_order_relaxed) == 0)
        return Clock::duration::zero();
    std::lock_guard<std::mutex> lock(m_mutex);
    refill(now);
    const uint64_t limit = m_limit.load(std::memory_order_relaxed);
    const auto found = m_tokens.find(member);
    // The limit is read again under the lock because setLimit may have lifted it since the first
    // check, and the rate below would then be zero.
    if (limit == 0 || found == m_tokens.end())
        return Clock::duration::zero();
    drawSpare(found->second);
    if (found->second >= 0)
        return Clock::duration::zero();
    // Counts only the member's even share: a debt of 16,384 at 100,000 bytes/s with two members
    // waits 0.32768 s. Rounding up keeps the wait from ending just short.
    const double rate = double(limit) / double(m_tokens.size());
    const double seconds = -found->second / rate;
    return std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
}

double TransferPacer::tokens(Member member, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refill(now);
    const auto found = m_tokens.find(member);
    return found == m_tokens.end() ? 0.0 : found->second;
}

double TransferPacer::spare(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refill(now);
    return m_spare;
}

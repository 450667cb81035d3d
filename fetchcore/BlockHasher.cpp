#include "BlockHasher.h"

#include "Md5State.h"

#include <utility>

// The counters only grow; a view's slot is its position modulo the ring's size. Each side
// publishes its counter and then looks whether the other side sleeps, and a side about to sleep
// says so and then looks at the other's counter once more (both sequentially consistent), so
// one of the two always sees the other: no wake-up is lost, and none is sent while both run.

BlockHasher::BlockHasher(size_t ringSize, std::function<void(uint64_t)> beforeView)
    : m_ring(ringSize == 0 ? 1 : ringSize)
    , m_beforeView(std::move(beforeView))
{
}

BlockHasher::~BlockHasher()
{
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_quit.store(true);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

uint64_t BlockHasher::submit(Md5State *digest, std::atomic<bool> *failed, const char *data, size_t size)
{
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    if (!digest || size == 0)
        return head;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    if (head - m_tail.load(std::memory_order_acquire) >= m_ring.size())
        waitUntilPending(m_ring.size() - 1);
    m_ring[head % m_ring.size()] = View{digest, failed, data, size};
    m_head.store(head + 1);
    if (m_hasherAsleep.load()) {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_wake.notify_all();
    }
    return head + 1;
}

void BlockHasher::drain()
{
    if (m_head.load(std::memory_order_relaxed) != m_tail.load(std::memory_order_acquire))
        waitUntilPending(0);
}

void BlockHasher::dropPending()
{
    m_dropUpTo.store(m_head.load(std::memory_order_relaxed), std::memory_order_release);
}

// On the producer's side: sleeps until no more than the given number of views are pending.
void BlockHasher::waitUntilPending(uint64_t most)
{
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    m_producerWaitsFor.store(most);
    m_producerAsleep.store(true);
    m_wake.wait(lock, [&] { return head - m_tail.load() <= most; });
    m_producerAsleep.store(false);
}

// On the hasher's side: whether there is a view at the position, sleeping while the ring is
// empty. False only when the hasher is to end and nothing is left.
bool BlockHasher::takeNext(uint64_t position)
{
    if (m_head.load(std::memory_order_acquire) != position)
        return true;
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    m_hasherAsleep.store(true);
    m_wake.wait(lock, [&] { return m_head.load() != position || m_quit.load(); });
    m_hasherAsleep.store(false);
    return m_head.load() != position;
}

void BlockHasher::finished(uint64_t position)
{
    const uint64_t done = position + 1;
    m_tail.store(done);
    if (m_producerAsleep.load() && m_head.load(std::memory_order_acquire) - done <= m_producerWaitsFor.load()) {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_wake.notify_all();
    }
}

void BlockHasher::run()
{
    for (uint64_t position = m_tail.load(std::memory_order_relaxed);; ++position) {
        if (!takeNext(position))
            return;
        const View view = m_ring[position % m_ring.size()];
        if (position >= m_dropUpTo.load(std::memory_order_acquire)) {
            if (m_beforeView)
                m_beforeView(position + 1);
            if (!view.digest->update(view.data, view.size) && view.failed)
                view.failed->store(true);
        }
        finished(position);
    }
}

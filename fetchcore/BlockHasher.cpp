#include "BlockHasher.h"

#include "Md5State.h"

BlockHasher::BlockHasher(size_t maxQueuedBlocks)
    : m_maxQueued(maxQueuedBlocks == 0 ? 1 : maxQueuedBlocks)
{
}

BlockHasher::~BlockHasher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BlockHasher::submit(Md5State *digest, std::atomic<bool> *failed, const char *data, size_t size)
{
    if (!digest || size == 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.wait(lock, [this] { return m_queue.size() < m_maxQueued; });
    Block block;
    block.digest = digest;
    block.failed = failed;
    if (!m_spare.empty()) {
        block.bytes = std::move(m_spare.back());
        m_spare.pop_back();
    }
    block.bytes.assign(data, data + size);
    m_queue.push_back(std::move(block));
    lock.unlock();
    m_changed.notify_all();
}

void BlockHasher::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void BlockHasher::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        Block block = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        m_changed.notify_all();
        if (!block.digest->update(block.bytes.data(), block.bytes.size()) && block.failed)
            block.failed->store(true);
        lock.lock();
        m_busy = false;
        if (m_spare.size() < m_maxQueued)
            m_spare.push_back(std::move(block.bytes));
        m_changed.notify_all();
    }
}

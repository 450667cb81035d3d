/*
 * Keeps a mutex-guarded list of the threads inside the owner's callbacks. enter() refuses once
 * close() has set the flag, and each leave() wakes a waiting close() to check the list again.
 */
#include "WeakLifetimeRecord.h"

#include <algorithm>

bool WeakLifetimeRecord::enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_gone)
        return false;
    // A nested entry adds the same thread id again, and leave() removes just one of them.
    m_inside.push_back(std::this_thread::get_id());
    return true;
}

void WeakLifetimeRecord::leave()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_inside.begin(), m_inside.end(), std::this_thread::get_id());
        if (it != m_inside.end())
            m_inside.erase(it);
    }
    m_left.notify_all();
}

void WeakLifetimeRecord::close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_gone = true;
    // The wait releases the mutex, so that leave() can take it.
    m_left.wait(lock, [this] { return !othersInside(); });
}

bool WeakLifetimeRecord::isGone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gone;
}

bool WeakLifetimeRecord::othersInside() const
{
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(m_inside.begin(), m_inside.end(), [self](std::thread::id id) { return id != self; });
}

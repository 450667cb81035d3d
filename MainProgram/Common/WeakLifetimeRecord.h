#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The shared record behind WeakCallSupport: whether its owner is gone, and which threads are
// running one of its callbacks right now.
class WeakLifetimeRecord
{
public:
    // One callback's stay inside the owner: entered() says whether the owner could be visited.
    class Visit
    {
    public:
        explicit Visit(WeakLifetimeRecord &record) : m_record(record), m_entered(record.enter()) {}
        ~Visit()
        {
            if (m_entered)
                m_record.leave();
        }
        Visit(const Visit &) = delete;
        Visit &operator=(const Visit &) = delete;
        bool entered() const { return m_entered; }

    private:
        WeakLifetimeRecord &m_record;
        bool m_entered;
    };

    bool enter();
    void leave();
    // Marks the owner gone and waits until no other thread is inside one of its callbacks. A
    // callback that destroys its own owner does not wait for itself.
    void close();
    bool isGone() const;

private:
    bool othersInside() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_left;
    std::vector<std::thread::id> m_inside;
    bool m_gone = false;
};

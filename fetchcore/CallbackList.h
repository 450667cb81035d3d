#pragma once

#include "WeakCallback.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// One registry of callbacks of one kind. Ids start at 1 and are never reused. Firing copies the
// functions under the mutex and calls them without it, so a callback may add or remove
// callbacks (its own included) without deadlock; such changes apply from the next firing.
template <typename Signature>
class CallbackList;

template <typename... Args>
class CallbackList<void(Args...)>
{
public:
    using Function = std::function<void(Args...)>;

    CallbackList() = default;
    CallbackList(const CallbackList &) = delete;
    CallbackList &operator=(const CallbackList &) = delete;

    uint64_t add(WeakCallback<void(Args...)> callback)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint64_t id = m_nextId++;
        m_entries.emplace_back(id, callback.take());
        return id;
    }

    void remove(uint64_t id)
    {
        if (id == 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_entries, [id](const Entry &entry) { return entry.first == id; });
    }

    // Arguments are passed as lvalues to every callback, so a by-value parameter gives each
    // callback its own copy.
    template <typename... Given>
    void fire(const Given &...args) const
    {
        std::vector<Function> copies;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            copies.reserve(m_entries.size());
            for (const Entry &entry : m_entries)
                copies.push_back(entry.second);
        }
        for (const Function &function : copies) {
            if (function)
                function(args...);
        }
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    using Entry = std::pair<uint64_t, Function>;

    mutable std::mutex m_mutex;
    uint64_t m_nextId = 1;
    std::vector<Entry> m_entries;
};

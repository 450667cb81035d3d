#pragma once

#include "WeakLifetimeRecord.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

// Base of an object that hands callbacks to work running elsewhere (the download engine's
// threads, timers, replies). A callback built here holds a share of the owner's lifetime record,
// not the owner: once the owner is gone it does nothing, and while one runs the owner's
// destruction waits for it to return.
//
// The owner's destructor should call closeWeakCalls() before it tears down anything its callbacks
// use; the base destructor closes the record again (a no-op then) for owners that have nothing to
// tear down first.
template <typename T>
class WeakCallSupport
{
public:
    WeakCallSupport(const WeakCallSupport &) = delete;
    WeakCallSupport &operator=(const WeakCallSupport &) = delete;

    // The member bound to this owner, run on the calling thread.
    template <typename... Args>
    std::function<void(Args...)> toWeak(void (T::*member)(Args...))
    {
        T *owner = static_cast<T *>(this);
        std::shared_ptr<WeakLifetimeRecord> record = m_lifetime;
        return [record, owner, member](Args... args) {
            WeakLifetimeRecord::Visit visit(*record);
            if (visit.entered())
                (owner->*member)(std::forward<Args>(args)...);
        };
    }

    template <typename... Args>
    std::function<void(Args...)> toQueuedWeak(void (T::*member)(Args...));

    const std::shared_ptr<WeakLifetimeRecord> &lifetimeRecord() const { return m_lifetime; }

protected:
    WeakCallSupport() : m_lifetime(std::make_shared<WeakLifetimeRecord>()) {}
    ~WeakCallSupport() { closeWeakCalls(); }

    void closeWeakCalls() { m_lifetime->close(); }

private:
    std::shared_ptr<WeakLifetimeRecord> m_lifetime;
};

// The member bound to the owner, called from any thread: the arguments are copied by value and
// the call is posted to the owner's thread, where it runs unless the owner is gone by then. The
// caller returns at once. The owner must be a QObject.
template <typename T, typename... Args>
std::function<void(Args...)> toQueuedWeak(T *owner, void (T::*member)(Args...))
{
    static_assert(std::is_base_of_v<QObject, T>, "a queued weak call needs a QObject owner");
    std::shared_ptr<WeakLifetimeRecord> record = owner->lifetimeRecord();
    return [record, owner, member](Args... args) {
        // Counted in while posting, so the owner cannot be destroyed between the check and the post.
        WeakLifetimeRecord::Visit visit(*record);
        if (!visit.entered())
            return;
        auto copies = std::make_tuple(std::decay_t<Args>(args)...);
        QMetaObject::invokeMethod(
            static_cast<QObject *>(owner),
            [record, owner, member, copies = std::move(copies)]() mutable {
                WeakLifetimeRecord::Visit inner(*record);
                if (!inner.entered())
                    return;
                std::apply([owner, member](auto &...values) { (owner->*member)(values...); }, copies);
            },
            Qt::QueuedConnection);
    };
}

template <typename T>
template <typename... Args>
std::function<void(Args...)> WeakCallSupport<T>::toQueuedWeak(void (T::*member)(Args...))
{
    return ::toQueuedWeak(static_cast<T *>(this), member);
}

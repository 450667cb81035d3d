#include "NetWork/networkmonitor.h"

#include "commontool/UserIpCache.h"

#include <QDebug>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

using namespace std::chrono_literals;

class NetworkMonitor::Impl
{
public:
    Impl(Query givenQuery, std::chrono::milliseconds pollInterval)
        : query(std::move(givenQuery)), interval(pollInterval)
    {
    }

    // Online when a route to the probe address exists; the route's local IPv4 address is the
    // address. The host name's address would not do: on Debian it is 127.0.1.1 and never
    // changes.
    static NetworkStatus QueryStatus();

    NetworkStatus queryOnce() const { return query ? query() : QueryStatus(); }
    bool start(const Callback &callback);
    void stop();
    void setRunning(bool value);

private:
    void pollLoop(quint64 generation);
    bool shouldEnd(quint64 generation) const { return !running || m_generation != generation; }
    // Ends the poll thread (told to end already or not) and waits for it; a call on the poll
    // thread itself cannot wait and leaves the thread to end on its own.
    void endThread();
    void wakeThread();

    const Query query;
    const std::chrono::milliseconds interval;
    Callback m_callback;
    std::atomic<bool> running{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Tells a poll thread from an earlier start that it is no longer the current one.
    quint64 m_generation = 0;
};

NetworkMonitor::NetworkStatus NetworkMonitor::Impl::QueryStatus()
{
    NetworkStatus status;
    status.ip = UserIpCache::probeLocalIpv4Address().toStdString();
    status.connected = !status.ip.empty();
    status.type = status.connected ? 1 : 0;
    return status;
}

bool NetworkMonitor::Impl::start(const Callback &callback)
{
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true))
        return false;
    // A thread told to end by the running flag alone may still be on its way out.
    endThread();
    m_callback = callback;
    quint64 generation = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        generation = m_generation;
    }
    try {
        m_thread = std::thread(&Impl::pollLoop, this, generation);
    } catch (const std::system_error &error) {
        running = false;
        qWarning() << "[NetworkMonitor] the poll thread did not start:" << error.what();
        return false;
    }
    return true;
}

void NetworkMonitor::Impl::stop()
{
    running = false;
    wakeThread();
    endThread();
}

void NetworkMonitor::Impl::setRunning(bool value)
{
    running = value;
    if (!value)
        wakeThread();
}

void NetworkMonitor::Impl::wakeThread()
{
    // Taking the lock orders the flag change before a waiting thread's next check.
    { const std::lock_guard<std::mutex> lock(m_mutex); }
    m_wake.notify_all();
}

void NetworkMonitor::Impl::endThread()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
    }
    m_wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void NetworkMonitor::Impl::pollLoop(quint64 generation)
{
    pthread_setname_np(pthread_self(), "NetworkMonitor");
    bool firstPass = true;
    NetworkStatus last;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!shouldEnd(generation)) {
        lock.unlock();
        const NetworkStatus status = queryOnce();
        if (firstPass || status != last) {
            if (m_callback)
                m_callback(status);
            last = status;
            firstPass = false;
        }
        lock.lock();
        m_wake.wait_for(lock, interval, [this, generation] { return shouldEnd(generation); });
    }
}

NetworkMonitor::NetworkMonitor() : NetworkMonitor(Query(), 2000ms) {}

NetworkMonitor::NetworkMonitor(Query query, std::chrono::milliseconds pollInterval)
    : m_impl(std::make_unique<Impl>(std::move(query), pollInterval))
{
}

NetworkMonitor::~NetworkMonitor()
{
    m_impl->stop();
}

bool NetworkMonitor::StartMonitoring(const Callback &callback)
{
    return m_impl->start(callback);
}

void NetworkMonitor::StopMonitoring()
{
    m_impl->stop();
}

bool NetworkMonitor::IsConnected()
{
    return currentStatus().connected;
}

NetworkMonitor::NetworkStatus NetworkMonitor::currentStatus()
{
    return m_impl->queryOnce();
}

void NetworkMonitor::setRunningFlag(bool running)
{
    m_impl->setRunning(running);
}

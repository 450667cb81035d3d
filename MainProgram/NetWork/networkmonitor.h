#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Tells the launcher whether the machine is online, what kind of connection it has and what
// its address is, and calls back whenever that changes. A thread of the monitor's own queries
// the state every poll interval (2 s) and compares it with the last state it reported; the
// callback runs on that thread, on the first pass and on each change.
class NetworkMonitor
{
public:
    struct NetworkStatus
    {
        bool connected = false;
        // 1 for a network connection, 0 for none.
        int type = 0;
        // Not filled by the query: always 0.
        int reserved = 0;
        // Not filled by the query: always empty.
        std::string text;
        // The local IPv4 address, dotted decimal; empty when there is none.
        std::string ip;

        // Connected, type and ip decide; the other two take no part.
        bool operator==(const NetworkStatus &other) const
        {
            return connected == other.connected && type == other.type && ip == other.ip;
        }
        bool operator!=(const NetworkStatus &other) const { return !(*this == other); }
    };

    using Callback = std::function<void(const NetworkStatus &)>;
    using Query = std::function<NetworkStatus()>;

    // The machine's own state, polled every 2 s.
    NetworkMonitor();
    // A given query (empty: the machine's) polled at the given interval; the query may be
    // called from the poll thread and from the caller's at once.
    NetworkMonitor(Query query, std::chrono::milliseconds pollInterval);
    // Ends a running poll without waiting out its interval. Not to be called from the callback.
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor &) = delete;
    NetworkMonitor &operator=(const NetworkMonitor &) = delete;

    // False when monitoring runs already (the first callback stays) or the poll thread cannot
    // start; otherwise starts polling with this callback.
    bool StartMonitoring(const Callback &callback);
    // Ends the poll and waits for a query in progress; returns without waiting out the interval.
    void StopMonitoring();
    // One fresh query each; neither starts polling.
    bool IsConnected();
    NetworkStatus currentStatus();
    // Stores the running flag only: a poll ends at its next check when it is false.
    void setRunningFlag(bool running);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

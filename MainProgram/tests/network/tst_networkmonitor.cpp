// The network monitor's poll rules against a scripted query whose every pass the test grants
// one at a time, its stopping and starting, and one run of the machine's own query.
#include "NetWork/networkmonitor.h"

#include <QHostAddress>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Status = NetworkMonitor::NetworkStatus;

namespace {

// Reached only when something fails; a wait whose condition comes true returns at once.
constexpr auto kPatience = 30s;

Status status(bool connected, int type, const std::string &ip, int reserved = 0,
              const std::string &text = std::string())
{
    Status s;
    s.connected = connected;
    s.type = type;
    s.reserved = reserved;
    s.text = text;
    s.ip = ip;
    return s;
}

// The statuses the rows name.
Status named(const QString &name)
{
    // Apart from "offline", each variant differs from "A" in one field, so a row that moves
    // between them tests that field alone. An unknown name yields a default Status instead of an
    // error, so spelling in the rows matters.
    static const QHash<QString, Status> statuses{
        {"A", status(true, 1, "10.0.0.5")},
        {"B", status(true, 1, "10.0.0.6")},
        {"offline", status(false, 0, "")},
        {"A disconnected", status(false, 1, "10.0.0.5")},
        {"A other type", status(true, 3, "10.0.0.5")},
        {"A other reserved", status(true, 1, "10.0.0.5", 7)},
        {"A other text", status(true, 1, "10.0.0.5", 0, "wired")},
    };
    return statuses.value(name);
}

// Compares all five fields, because the Status operator== ignores reserved and text and would
// accept "A" where "A other text" is expected.
bool sameFields(const Status &a, const Status &b)
{
    return a.connected == b.connected && a.type == b.type && a.reserved == b.reserved
           && a.text == b.text && a.ip == b.ip;
}

// The state a scripted query reads. The poll thread blocks in each query until the test grants
// it; pollOnce() grants one and returns once the thread has come back for the next one, so the
// pass (its callback included) is over.
class ScriptedNetwork
{
public:
    // The query points back at this object, which therefore has to be declared before the monitor,
    // so that it is destroyed after it.
    NetworkMonitor::Query query()
    {
        return [this] { return take(); };
    }

    void set(const Status &state)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
    }

    bool pollOnce()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // More entries than served queries means the poll thread is blocked inside take(). The
        // first call may come before the thread has got that far, hence the wait.
        if (!m_changed.wait_for(lock, kPatience, [this] { return m_entered > m_served; }))
            return false;
        // On the first poll m_entered is 1 and m_served 0, so next is 2. The grant lets take()
        // return, the monitor handles the status, and only its next query raises m_entered to 2
        // and ends the wait below.
        const int next = m_entered + 1;
        ++m_granted;
        // Both threads wait on the same condition variable with different predicates, so each
        // change wakes all of them.
        m_changed.notify_all();
        return m_changed.wait_for(lock, kPatience, [this, next] { return m_entered >= next; });
    }

    // Lets every later query through at once, so a stop can end the poll.
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    Status take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        // The wait releases the mutex, so set() can still change the state while a query is
        // blocked. The state is read after the grant, which makes the last set() before it the one
        // that counts.
        m_changed.wait(lock, [this] { return m_open || m_granted > m_served; });
        ++m_served;
        return m_state;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Status m_state;
    // With one poll thread, m_entered equals m_served or is one ahead. Until open() is called,
    // m_served never passes m_granted. All four values below are guarded by m_mutex.
    int m_entered = 0;
    int m_granted = 0;
    int m_served = 0;
    bool m_open = false;
};

// A query that answers at once and counts its calls.
class CountingNetwork
{
public:
    NetworkMonitor::Query query()
    {
        return [this] {
            ++m_calls;
            return status(true, 1, "192.168.1.20");
        };
    }
    int calls() const { return m_calls; }

private:
    // Atomic because the poll thread increments it while the test thread reads it.
    std::atomic<int> m_calls{0};
};

// What the callback received, from the poll thread.
class Reports
{
public:
    NetworkMonitor::Callback callback()
    {
        return [this](const Status &s) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_statuses.push_back(s);
            m_arrived.notify_all();
        };
    }

    // Returns once at least count reports are in; a test that needs an exact number checks the
    // size after stopping.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, kPatience, [this, count] { return m_statuses.size() >= count; });
    }

    // Hands out a copy made under the lock, so the caller can go through it while the poll thread
    // appends.
    std::vector<Status> statuses() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Status> m_statuses;
};

} // namespace

// Two set-ups recur. ScriptedNetwork with a 1 ms interval lets a test step through passes without
// long waits. CountingNetwork with an interval of an hour leaves time only for the pass made right
// after a start, so call counts are exact.
class TestNetworkMonitor : public QObject
{
    Q_OBJECT

private slots:
    void equalityIgnoresReservedAndText();
    void pollSequence_data();
    void pollSequence();
    void secondStartKeepsTheFirstCallback();
    void isConnectedStartsNothing();
    void stopWhileWaitingEndsBeforeAnotherQuery();
    void runningFlagAloneEndsThePoll();
    void runningFlagSetMakesStartAnswerFalse();
    void destroyingANeverStartedMonitorReturns();
    void machineQueryIsWellFormed();
    void machineMonitorReportsAtOnce();
};

// The monitor's choice to report follows the same rule: the pollSequence rows show that a change
// in reserved or text alone brings no report.
void TestNetworkMonitor::equalityIgnoresReservedAndText()
{
    QVERIFY(named("A") == named("A other reserved"));
    QVERIFY(named("A") == named("A other text"));
    QVERIFY(named("A") != named("A disconnected"));
    QVERIFY(named("A") != named("A other type"));
    QVERIFY(named("A") != named("B"));
}

void TestNetworkMonitor::pollSequence_data()
{
    // Each step sets the states it names in turn, then one poll reads the last of them.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    // The first pass has no earlier status to differ from and is reported even when it says not
    // connected.
    QTest::newRow("first pass reports, also offline") << QStringList{"offline"}
                                                      << QStringList{"offline"};
    QTest::newRow("no change, one report") << QStringList{"A", "A", "A"} << QStringList{"A"};
    QTest::newRow("connected changes") << QStringList{"A", "A disconnected"}
                                       << QStringList{"A", "A disconnected"};
    QTest::newRow("type changes") << QStringList{"A", "A other type"}
                                  << QStringList{"A", "A other type"};
    QTest::newRow("ip changes") << QStringList{"A", "B"} << QStringList{"A", "B"};
    QTest::newRow("only the second integer changes") << QStringList{"A", "A other reserved"}
                                                     << QStringList{"A"};
    QTest::newRow("only the text changes") << QStringList{"A", "A other text"} << QStringList{"A"};
    // In the middle step B is overwritten by A before the query is granted, so the poll sees A
    // three times and reports once.
    QTest::newRow("change and reversal between two polls") << QStringList{"A", "B,A", "A"}
                                                           << QStringList{"A"};
    QTest::newRow("a change is reported once") << QStringList{"A", "B", "B", "B"}
                                               << QStringList{"A", "B"};
    QTest::newRow("back again is a change") << QStringList{"A", "B", "A"}
                                            << QStringList{"A", "B", "A"};
    // The offline pass in between makes the third status a change, and its reserved value of 7
    // must then reach the callback although equality ignores it.
    QTest::newRow("the full status after a change")
        << QStringList{"A other text", "offline", "A other reserved"}
        << QStringList{"A other text", "offline", "A other reserved"};
}

void TestNetworkMonitor::pollSequence()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    ScriptedNetwork network;
    Reports reports;
    // Declared after network and reports, so it is destroyed first, while the objects its poll
    // thread uses still exist.
    NetworkMonitor monitor(network.query(), 1ms);
    QVERIFY(monitor.StartMonitoring(reports.callback()));
    for (const QString &step : std::as_const(steps)) {
        // A step without a comma splits into one name, so "A" sets a single state.
        for (const QString &name : step.split(QLatin1Char(',')))
            network.set(named(name));
        QVERIFY(network.pollOnce());
    }
    // Taken while the poll thread is blocked in the next query; after open() it runs freely, and
    // later passes are not part of the row.
    const std::vector<Status> got = reports.statuses();
    // Must precede the stop: the poll thread is waiting for a grant that nobody would give any
    // more.
    network.open();
    monitor.StopMonitoring();

    // The size check also guards the indexing in the loop below.
    QCOMPARE(int(got.size()), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(sameFields(got[size_t(i)], named(expected.at(i))), qPrintable(expected.at(i)));
}

void TestNetworkMonitor::secondStartKeepsTheFirstCallback()
{
    ScriptedNetwork network;
    Reports first;
    Reports second;
    NetworkMonitor monitor(network.query(), 1ms);
    network.set(named("A"));
    QVERIFY(monitor.StartMonitoring(first.callback()));
    // The refused start leaves the running poll and its callback as they were. Moving from A to B
    // makes both passes report, so the first receiver ends with 2 and the second with 0.
    QVERIFY(!monitor.StartMonitoring(second.callback()));
    QVERIFY(network.pollOnce());
    network.set(named("B"));
    QVERIFY(network.pollOnce());
    network.open();
    monitor.StopMonitoring();
    QCOMPARE(int(first.statuses().size()), 2);
    QCOMPARE(int(second.statuses().size()), 0);
}

void TestNetworkMonitor::isConnectedStartsNothing()
{
    CountingNetwork network;
    Reports reports;
    NetworkMonitor monitor(network.query(), 1h);
    QVERIFY(monitor.IsConnected());
    // Each of the two direct calls runs the query once and caches nothing, so the count goes from
    // 1 to 2.
    QCOMPARE(network.calls(), 1);
    QCOMPARE(monitor.currentStatus().ip, std::string("192.168.1.20"));
    QCOMPARE(network.calls(), 2);
    QVERIFY(reports.statuses().empty());
    // Nothing runs: a start is still accepted.
    QVERIFY(monitor.StartMonitoring(reports.callback()));
    QVERIFY(reports.waitFor(1));
    monitor.StopMonitoring();
}

void TestNetworkMonitor::stopWhileWaitingEndsBeforeAnotherQuery()
{
    // An interval of an hour: a stop that waited it out would run into the test's time-out.
    CountingNetwork network;
    Reports reports;
    NetworkMonitor monitor(network.query(), 1h);
    QVERIFY(monitor.StartMonitoring(reports.callback()));
    QVERIFY(reports.waitFor(1));
    monitor.StopMonitoring();
    // A poll that queried once more on being woken by the stop would make this 2.
    QCOMPARE(network.calls(), 1);
    QCOMPARE(int(reports.statuses().size()), 1);
    // Stopped is idle again: a new start polls afresh and reports its first pass.
    QVERIFY(monitor.StartMonitoring(reports.callback()));
    // Reports accumulate over both runs, hence 2. The address is the same each time, so the second
    // report shows that a start does not compare with the status of the previous run.
    QVERIFY(reports.waitFor(2));
    monitor.StopMonitoring();
    QCOMPARE(network.calls(), 2);
}

void TestNetworkMonitor::runningFlagAloneEndsThePoll()
{
    CountingNetwork network;
    Reports reports;
    {
        // The inner block destroys the monitor before the final count, so no poll is left that
        // could still add to it. One query for each start gives 2.
        NetworkMonitor monitor(network.query(), 1h);
        QVERIFY(monitor.StartMonitoring(reports.callback()));
        QVERIFY(reports.waitFor(1));
        monitor.setRunningFlag(false);
        // The flag is all a start looks at; the earlier poll ends instead of running beside the
        // new one.
        QVERIFY(monitor.StartMonitoring(reports.callback()));
        QVERIFY(reports.waitFor(2));
    }
    QCOMPARE(network.calls(), 2);
}

void TestNetworkMonitor::runningFlagSetMakesStartAnswerFalse()
{
    CountingNetwork network;
    Reports reports;
    NetworkMonitor monitor(network.query(), 1h);
    // Sets the flag with no poll behind it; the start is refused and no query is made.
    monitor.setRunningFlag(true);
    QVERIFY(!monitor.StartMonitoring(reports.callback()));
    QCOMPARE(network.calls(), 0);
    monitor.setRunningFlag(false);
    QVERIFY(monitor.StartMonitoring(reports.callback()));
    // The test ends with the poll in its hour-long wait, so the monitor's destructor has to cut
    // that wait short.
    QVERIFY(reports.waitFor(1));
}

void TestNetworkMonitor::destroyingANeverStartedMonitorReturns()
{
    {
        NetworkMonitor monitor;
    }
    CountingNetwork network;
    {
        NetworkMonitor monitor(network.query(), 1h);
        // A stop without a start must return too, and neither it nor construction or destruction
        // may run the query.
        monitor.StopMonitoring();
    }
    QCOMPARE(network.calls(), 0);
}

void TestNetworkMonitor::machineQueryIsWellFormed()
{
    NetworkMonitor monitor;
    const Status s = monitor.currentStatus();
    // These checks tie the fields to one another instead of to fixed values, so they hold on a
    // machine with or without a network.
    QCOMPARE(s.connected, !s.ip.empty());
    QCOMPARE(s.type, s.connected ? 1 : 0);
    QCOMPARE(s.reserved, 0);
    QVERIFY(s.text.empty());
    if (!s.ip.empty()) {
        const QHostAddress address(QString::fromStdString(s.ip));
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        // Printing the parsed address must give back the same text, so an unusual spelling that
        // still parses would fail.
        QCOMPARE(address.toString(), QString::fromStdString(s.ip));
        QVERIFY(!address.isLoopback());
    }
    QCOMPARE(monitor.IsConnected(), s.connected);
}

void TestNetworkMonitor::machineMonitorReportsAtOnce()
{
    Reports reports;
    NetworkMonitor monitor;
    QVERIFY(monitor.StartMonitoring(reports.callback()));
    QVERIFY(reports.waitFor(1));
    monitor.StopMonitoring();
    // waitFor(1) guarantees an element for front(). The status is copied, since statuses() returns
    // a temporary vector.
    const Status s = reports.statuses().front();
    QCOMPARE(s.connected, !s.ip.empty());
}

QTEST_GUILESS_MAIN(TestNetworkMonitor)
#include "tst_networkmonitor.moc"

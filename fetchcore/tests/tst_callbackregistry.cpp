/*
 * Checks how callbacks are numbered, fired and removed, first through the process-wide
 * DownloadGameManager and then on CallbackList objects that belong to one test each. An id handed
 * out by add is the key for remove, so the tests add callbacks, fire the list, change it and fire
 * it again to see who is still called. Some callbacks change the list from inside a firing, and
 * the last test fires, adds and removes from several threads at once.
 */
#include "CallbackList.h"
#include "DownloadGameManager.h"

#include <QtTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class TestCallbackRegistry : public QObject
{
    Q_OBJECT

private slots:
    void idsPerKindStartAtOne()
    {
        // The manager is process-wide; this test program is the only one touching it.
        auto *manager = DownloadGameManager::instance();
        // Start, finish and connection callbacks are numbered separately: the second start
        // callback gets 2, while the first of each other kind gets 1 again.
        const uint64_t a = manager->addFileStartCallback(FileStartCallback([](const std::string &) {}));
        const uint64_t b = manager->addFileStartCallback(FileStartCallback([](const std::string &) {}));
        const uint64_t c = manager->addFileFinishCallback(FileFinishCallback([](const std::string &) {}));
        const uint64_t d = manager->addCurlConnectionStatsCallback(CurlConnectionStatsCallback([](int, int) {}));
        QCOMPARE(a, uint64_t(1));
        QCOMPARE(b, uint64_t(2));
        QCOMPARE(c, uint64_t(1));
        QCOMPARE(d, uint64_t(1));
        // With both removed no start callback of this test is left, so the 3 expected below must
        // come from a running counter and not from the number of entries.
        manager->removeFileStartCallback(a);
        manager->removeFileStartCallback(b);
        // Ids are never reused after removal.
        QCOMPARE(manager->addFileStartCallback(FileStartCallback()), uint64_t(3));
    }

    void firingOrderAndRemoval()
    {
        CallbackList<void(int)> list;
        std::vector<std::string> calls;
        const uint64_t first = list.add(std::function<void(int)>([&](int v) { calls.push_back("a" + std::to_string(v)); }));
        const uint64_t middle = list.add(std::function<void(int)>([&](int v) { calls.push_back("b" + std::to_string(v)); }));
        list.add(std::function<void(int)>([&](int v) { calls.push_back("c" + std::to_string(v)); }));
        list.fire(1);
        QCOMPARE(calls, (std::vector<std::string>{"a1", "b1", "c1"}));
        list.remove(middle);
        list.remove(middle); // a second time: nothing
        list.remove(0);      // never issued: nothing
        // Emptied so that the comparison after the second firing sees that firing's calls alone.
        calls.clear();
        list.fire(2);
        QCOMPARE(calls, (std::vector<std::string>{"a2", "c2"}));
        QCOMPARE(first, uint64_t(1));
    }

    void emptyCallbackGetsIdAndIsSkipped()
    {
        CallbackList<void()> list;
        int called = 0;
        // An empty callback still takes id 1 and counts in size(), so the next one gets 2; firing
        // passes over it.
        QCOMPARE(list.add(WeakCallback<void()>()), uint64_t(1));
        QCOMPARE(list.add(std::function<void()>([&] { ++called; })), uint64_t(2));
        list.fire();
        QCOMPARE(called, 1);
        QCOMPARE(list.size(), size_t(2));
    }

    void callbackRemovesItselfWhileFiring()
    {
        CallbackList<void()> list;
        int selfCalls = 0;
        int otherCalls = 0;
        uint64_t selfId = 0;
        // selfId is captured by reference because add returns the id after the lambda is built; a
        // copy would hold 0, an id that removes nothing.
        selfId = list.add(std::function<void()>([&] {
            ++selfCalls;
            // The list has to accept remove on the very thread that is inside fire. The callback
            // after this one must still run in the same round, which gives 1 and 2 calls after two
            // firings.
            list.remove(selfId);
        }));
        list.add(std::function<void()>([&] { ++otherCalls; }));
        list.fire();
        list.fire();
        QCOMPARE(selfCalls, 1);
        QCOMPARE(otherCalls, 2);
    }

    void addFromInsideACallbackAppliesNextTime()
    {
        CallbackList<void()> list;
        int added = 0;
        list.add(std::function<void()>([&] {
            // Each firing of the outer callback adds one more inner callback. The first round
            // leaves added at 0; the second runs the one from round one and gives 1.
            list.add(std::function<void()>([&] { ++added; }));
        }));
        list.fire();
        QCOMPARE(added, 0);
        list.fire();
        QCOMPARE(added, 1);
    }

    // Each DownloadFinished callback gets its own copy of the record.
    void finishedRecordIsCopiedPerCallback()
    {
        CallbackList<DownloadFinishedSignature> list;
        std::vector<std::string> seen;
        list.add(std::function<DownloadFinishedSignature>([&](bool, ResultInfo info, const std::string &) {
            seen.push_back(info.url);
            // Changes the by-value parameter; were the record shared, the second callback would
            // push "changed".
            info.url = "changed";
        }));
        list.add(std::function<DownloadFinishedSignature>([&](bool, ResultInfo info, const std::string &) {
            seen.push_back(info.url);
        }));
        ResultInfo info;
        info.url = "u";
        list.fire(false, info, std::string());
        QCOMPARE(seen, (std::vector<std::string>{"u", "u"}));
    }

    // Many threads firing while others add and remove: no deadlock, every firing completes.
    void concurrentFireAddRemove()
    {
        CallbackList<void(int)> list;
        std::atomic<int> total{0};
        list.add(std::function<void(int)>([&](int v) { total.fetch_add(v); }));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i)
                    list.fire(1);
            });
        threads.emplace_back([&] {
            // The temporary callback calls size() on the list that is firing it, which would hang
            // if a plain lock were held during callbacks. It adds nothing to total.
            for (int i = 0; i < 2000; ++i)
                list.remove(list.add(std::function<void(int)>([&list](int) { list.size(); })));
        });
        for (auto &thread : threads)
            thread.join();
        // Four threads fire 1 two thousand times each, so the permanent callback sums to 8000; the
        // paired adds and removes leave it as the single entry.
        QCOMPARE(total.load(), 8000);
        QCOMPARE(list.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestCallbackRegistry)
#include "tst_callbackregistry.moc"

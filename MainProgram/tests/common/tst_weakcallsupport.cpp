/*
 * Binds member functions of an owner object to callables that may outlive it, and checks what a
 * call does while the owner lives, closes or is gone. Direct calls run in place on the calling
 * thread; queued ones are posted and run when the owner's thread processes events. Ordinary calls
 * leave their traces in the receiver's vectors, the slow one in static flags that can still be
 * read after the receiver is deleted. Three tests assert nothing and pass by neither crashing nor
 * hanging.
 */
#include "Common/WeakCallSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <string>
#include <thread>

namespace {

class Receiver : public QObject, public WeakCallSupport<Receiver>
{
public:
    // Closing comes first, while the vectors still exist, so no late call can push into a
    // destroyed one. The flag is copied right after the close: it is true only if slowCall had
    // finished by then, which shows that the close waited.
    ~Receiver() override
    {
        closeWeakCalls();
        callFinishedWhenClosed = callFinished.load();
    }

    void take(const std::string &text, int number)
    {
        texts.push_back(text);
        numbers.push_back(number);
        threads.push_back(QThread::currentThread());
    }

    // Blocks until released, so that a test can destroy the receiver while this runs elsewhere.
    void slowCall()
    {
        callStarted = true;
        while (!releaseCall.load())
            std::this_thread::yield();
        // Gives the deleting thread time to reach the destructor while this call is still running.
        // Without the pause the call could finish before the close, and the test would pass even
        // if nothing waited.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        callFinished = true;
    }

    void destroySelf() { delete this; }
    // What an owner's destructor does first.
    void close() { closeWeakCalls(); }

    std::vector<std::string> texts;
    std::vector<int> numbers;
    std::vector<QThread *> threads;

    static inline std::atomic<bool> callStarted{false};
    static inline std::atomic<bool> releaseCall{false};
    static inline std::atomic<bool> callFinished{false};
    static inline bool callFinishedWhenClosed = false;
};

} // namespace

class TestWeakCallSupport : public QObject
{
    Q_OBJECT

private slots:
    void directCallRunsWhileTheOwnerLives()
    {
        Receiver receiver;
        auto call = receiver.toWeak(&Receiver::take);
        call("one", 1);
        QCOMPARE(receiver.texts, std::vector<std::string>{"one"});
        QCOMPARE(receiver.threads.front(), QThread::currentThread());
    }

    void directCallDoesNothingOnceTheOwnerIsGone()
    {
        std::function<void(const std::string &, int)> call;
        {
            Receiver receiver;
            call = receiver.toWeak(&Receiver::take);
        }
        call("late", 2); // would write into freed memory if the record did not know
    }

    void queuedCallRunsOnTheOwnersThreadWithCopies()
    {
        Receiver receiver;
        auto call = toQueuedWeak(&receiver, &Receiver::take);
        std::thread worker([&call] {
            std::string text = "from the worker";
            call(text, 7);
            // The posted call has not run yet, so a kept reference would show this text, or a dead
            // string, instead of the original.
            text.assign("changed after the call");
        });
        worker.join();
        QVERIFY(receiver.texts.empty()); // posted, not run in place
        QTRY_COMPARE(receiver.texts.size(), size_t(1));
        QCOMPARE(receiver.texts.front(), std::string("from the worker"));
        QCOMPARE(receiver.numbers.front(), 7);
        QCOMPARE(receiver.threads.front(), QThread::currentThread());
    }

    void queuedCallPostedBeforeDestructionIsDropped()
    {
        auto *receiver = new Receiver;
        auto call = receiver->toQueuedWeak(&Receiver::take);
        call("posted", 3);
        delete receiver;
        QCoreApplication::processEvents();
        call("after", 4); // the owner is gone: nothing is posted to a dead object
        QCoreApplication::processEvents();
    }

    void queuedCallFromAWorkerIsDroppedOnceClosed()
    {
        Receiver receiver;
        auto call = toQueuedWeak(&receiver, &Receiver::take);
        std::thread worker([&call] { call("before the close", 5); });
        worker.join();
        receiver.close(); // the owner's destructor has begun; the QObject is still there
        std::thread late([&call] { call("after the close", 6); });
        late.join();
        QCoreApplication::processEvents();
        QVERIFY(receiver.texts.empty());
    }

    void destructionWaitsForACallRunningOnAnotherThread()
    {
        Receiver::callStarted = false;
        Receiver::releaseCall = false;
        Receiver::callFinished = false;
        Receiver::callFinishedWhenClosed = false;
        auto *receiver = new Receiver;
        auto call = receiver->toWeak(&Receiver::slowCall);
        std::thread worker([&call] { call(); });
        while (!Receiver::callStarted.load())
            std::this_thread::yield();
        // The release must come before the delete: the destructor waits for slowCall, and slowCall
        // spins until released, so the other order would hang.
        Receiver::releaseCall = true;
        delete receiver;
        worker.join();
        QVERIFY(Receiver::callFinishedWhenClosed);
    }

    void ownerDestroyedInsideItsOwnCallbackDoesNotWaitForItself()
    {
        auto *receiver = new Receiver;
        auto call = receiver->toWeak(&Receiver::destroySelf);
        call(); // would wait for itself forever
        // The first call deleted the receiver, so this one must find the owner gone and do
        // nothing.
        call();
    }
};

QTEST_GUILESS_MAIN(TestWeakCallSupport)
#include "tst_weakcallsupport.moc"

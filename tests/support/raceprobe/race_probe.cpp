// A plain int written by the main thread and by one other thread with nothing ordering the two
// writes: a real data race, which ThreadSanitizer must report whatever kind of thread the other
// write runs on. The kind is the argument: "thread" (QThread::create), "slot" (a slot run by a
// worker thread's event loop), "pool" (a QThreadPool task), "pthread", or "joined" (a pthread
// joined before the main thread writes: ordered, so no race). Built only under ThreadSanitizer.
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace {

int g_shared = 0; // deliberately not atomic

// Relaxed flags only: they make the two writes overlap in time without ordering them.
std::atomic<bool> g_otherWrote{false};
std::atomic<bool> g_mainWrote{false};

__attribute__((noinline)) void raceProbeOtherWrite()
{
    g_shared = 2;
    g_otherWrote.store(true, std::memory_order_relaxed);
    while (!g_mainWrote.load(std::memory_order_relaxed))
        sched_yield();
}

__attribute__((noinline)) void raceProbeMainWrite()
{
    while (!g_otherWrote.load(std::memory_order_relaxed))
        sched_yield();
    g_shared = 1;
    g_mainWrote.store(true, std::memory_order_relaxed);
}

void *otherWriteOnPthread(void *)
{
    raceProbeOtherWrite();
    return nullptr;
}

// Qt's QThread::wait ends in a futex that ThreadSanitizer cannot see, so the worker's destruction
// after the wait would be reported against its last use by the thread: the worker marks that
// hand-over, which orders nothing of the race on g_shared (the main thread writes it earlier).
class Worker : public QObject
{
    Q_OBJECT
public slots:
    void write()
    {
        raceProbeOtherWrite();
        __tsan_release(this);
    }
};

bool runPthread(bool joinFirst)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &otherWriteOnPthread, nullptr) != 0)
        return false;
    if (joinFirst) {
        // The other thread waits for the main thread's flag; raise it first, the write stays after the join.
        g_mainWrote.store(true, std::memory_order_relaxed);
        pthread_join(thread, nullptr);
        g_shared = 1;
        return true;
    }
    raceProbeMainWrite();
    pthread_join(thread, nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *form = argc > 1 ? argv[1] : "";
    if (std::strcmp(form, "thread") == 0) {
        QThread *thread = QThread::create(&raceProbeOtherWrite);
        thread->start();
        raceProbeMainWrite();
        thread->wait();
        delete thread;
    } else if (std::strcmp(form, "slot") == 0) {
        QThread thread;
        Worker worker;
        worker.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(&worker, "write", Qt::QueuedConnection);
        raceProbeMainWrite();
        thread.quit();
        thread.wait();
        __tsan_acquire(&worker);
    } else if (std::strcmp(form, "pool") == 0) {
        QThreadPool::globalInstance()->start(&raceProbeOtherWrite);
        raceProbeMainWrite();
        QThreadPool::globalInstance()->waitForDone();
    } else if (std::strcmp(form, "pthread") == 0 || std::strcmp(form, "joined") == 0) {
        if (!runPthread(std::strcmp(form, "joined") == 0))
            return 2;
    } else {
        std::fprintf(stderr, "usage: race_probe thread|slot|pool|pthread|joined\n");
        return 2;
    }
    std::printf("shared %d\n", g_shared);
    return 0;
}

#include "race_probe.moc"

#include "Background/FFmpegVideoDecoder.h"

#include "Background/FFmpegDecodeJob.h"
#include "Background/FFmpegDecodeRun.h"
#include "Background/WallPacingClock.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

namespace {

// How long destruction waits, in all, for stopped workers to leave FFmpeg and end. The
// interrupt callback makes a blocking open or read return, so this is reached only when a
// worker is stuck somewhere the flag cannot reach.
constexpr int kWorkerExitBoundMs = 2000;

} // namespace

FFmpegVideoDecoder::FFmpegVideoDecoder(QObject *parent)
    : QObject(parent)
{
}

FFmpegVideoDecoder::~FFmpegVideoDecoder()
{
    Stop();
    // A worker still inside FFmpeg at process exit could write its last log line after the
    // logger has shut down, so the stopped workers get a bounded time to end.
    WaitForWorkers(kWorkerExitBoundMs);
}

void FFmpegVideoDecoder::Open(const QString &path)
{
    Stop();

    auto newJob = std::make_shared<FFmpegDecodeJob>();
    newJob->decoder = this;
    newJob->path = path;
    newJob->generation = generation.fetch_add(1) + 1;
    newJob->loop.store(loop);
    newJob->held.store(held);
    newJob->planes = planesWanted;
    {
        QMutexLocker locker(&mutex);
        newJob->targetSize = targetSize;
    }
    job = newJob;

    std::shared_ptr<VideoPacingClock> clock(m_clockFactory ? m_clockFactory() : nullptr);
    if (!clock)
        clock = std::make_shared<WallPacingClock>();
    QThread *thread = QThread::create([newJob, clock]() {
        FFmpegDecodeRun run(newJob, *clock);
        run.DecodeLoop();
    });
    // The name the thread has in the system's process table.
    thread->setObjectName(QStringLiteral("VideoDecoder"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    ForgetFinishedWorkers();
    m_workers.append(Worker{thread, newJob});
    thread->start(QThread::InheritPriority);
}

void FFmpegVideoDecoder::Stop()
{
    // Raised first, so that whatever of the old job is still queued for this thread carries a
    // generation that is no longer current.
    generation.fetch_add(1);

    std::shared_ptr<FFmpegDecodeJob> stopped = std::move(job);
    job.reset();
    if (!stopped)
        return;

    stopped->cancelled.store(true);
    {
        QMutexLocker locker(&stopped->pacingMutex);
        stopped->paused.store(false);
        stopped->pacingCondition.wakeAll();
    }
    // A delivery that counted itself in before the flag was set is finishing its post; once
    // the count is 0 nothing of this job can reach the queue any more.
    while (stopped->pendingDeliveries.load() != 0)
        QThread::yieldCurrentThread();
}

void FFmpegVideoDecoder::Pause()
{
    // No wake-up: a frame already waiting for its time, and the rest of the packet in hand,
    // are still delivered on time.
    if (job)
        job->paused.store(true);
}

void FFmpegVideoDecoder::Resume()
{
    if (!job)
        return;
    QMutexLocker locker(&job->pacingMutex);
    job->paused.store(false);
    job->pacingCondition.wakeAll();
}

void FFmpegVideoDecoder::SetHeld(bool value)
{
    held = value;
    if (!job)
        return;
    QMutexLocker locker(&job->pacingMutex);
    job->held.store(value);
    if (!value)
        job->pacingCondition.wakeAll();
}

void FFmpegVideoDecoder::SetPlanesWanted(bool wanted)
{
    planesWanted = wanted;
}

void FFmpegVideoDecoder::SetPacingClockFactory(PacingClockFactory factory)
{
    m_clockFactory = std::move(factory);
}

void FFmpegVideoDecoder::SetLoop(bool value)
{
    loop = value;
    if (job)
        job->loop.store(value);
}

void FFmpegVideoDecoder::SetTargetSize(QSize size)
{
    QMutexLocker locker(&mutex);
    if (size == targetSize)
        return;
    targetSize = size;
    if (job) {
        QMutexLocker jobLocker(&job->sizeMutex);
        job->targetSize = size;
        job->targetSizeChanged = true;
    }
}

quint64 FFmpegVideoDecoder::CurrentGeneration() const
{
    return generation.load();
}

void FFmpegVideoDecoder::ForgetFinishedWorkers()
{
    m_workers.removeIf([](const Worker &worker) {
        return worker.thread.isNull() || worker.thread->isFinished();
    });
}

void FFmpegVideoDecoder::WaitForWorkers(int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    for (const Worker &worker : std::as_const(m_workers)) {
        if (worker.thread.isNull() || worker.thread->wait(deadline))
            continue;
        // Left running: its job is cancelled and, once this object is gone, its decoder
        // pointer is empty, so it posts nothing and ends by itself.
        const std::shared_ptr<FFmpegDecodeJob> running = worker.job.lock();
        qWarning().noquote() << "[FFmpegVideoDecoder] worker_still_running:"
                             << (running ? running->path : QString());
    }
    m_workers.clear();
}

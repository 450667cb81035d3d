/*
 * Collects log records in a queue and writes them on a worker thread into small files, which are
 * renamed once complete so that the uploader can take them. The worker loops in processQueue: it
 * waits, then makes either a normal pass, which may hold a small batch back, or a forced pass,
 * which writes everything and confirms it to the waiting caller. A second thread only runs the
 * timer that asks for uploads. The queue, the wake-up count and the forced result have a lock
 * each.
 */
#include "log/UploadLoggerWorker.h"

#include "log/NxSDKLogReportManager.h"
#include "platform/PlatformFiles.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace {

QString finishedSuffix()
{
    return QStringLiteral("backup");
}

QString joinNative(const QString &a, const QString &b)
{
    return a + QDir::separator() + b;
}

QString randomNumber()
{
    return QString::number(QRandomGenerator::global()->generate());
}

// Whether the open file is still the one its name refers to. The log-report manager claims
// ".log" files by renaming them, and on this system a rename does not wait for the writer to
// close the file: records written after a claim would go into a file already being uploaded.
bool nameStillRefersTo(QFile &file)
{
    struct stat byHandle {};
    struct stat byName {};
    // Device and inode together identify a file. When the name is gone, stat fails, and the file
    // counts as taken just like one whose name now belongs to another.
    return ::fstat(file.handle(), &byHandle) == 0
           && ::stat(QFile::encodeName(file.fileName()).constData(), &byName) == 0
           && byHandle.st_dev == byName.st_dev && byHandle.st_ino == byName.st_ino;
}

} // namespace

UploadLoggerWorker::UploadLoggerWorker(const QString &logDir, const QString &key,
                                       std::shared_ptr<const LogClock> clock)
    : m_logDir(logDir)
    , m_key(key)
    , m_clock(clock ? std::move(clock) : std::make_shared<const LogClock>())
{
    m_thread.reset(new QThread);
    if (!connect(m_thread.get(), &QThread::started, this, &UploadLoggerWorker::processQueue))
        qWarning(" thread_log start error");
    // started is emitted on the new thread, where this object now lives, so processQueue runs
    // there. It occupies the thread until it returns, and calls queued to this object wait that
    // long.
    moveToThread(m_thread.get());
    m_type = LogType::Upload;
    m_thread->start(QThread::InheritPriority);
    startTimerThread();
}

UploadLoggerWorker::~UploadLoggerWorker()
{
    UploadLoggerWorker::stop();
}

void UploadLoggerWorker::startTimerThread()
{
    m_uploadTimer.reset(new QTimer);
    m_timerThread.reset(new QThread);
    QTimer *timer = m_uploadTimer.get();
    // A QTimer can be started and stopped only on the thread it lives on, hence the move and the
    // direct connections, which run their code on the emitting timer thread.
    timer->moveToThread(m_timerThread.get());
    const bool connected = connect(
        m_timerThread.get(), &QThread::started, timer,
        [this, timer] {
            timer->setInterval(kUploadIntervalMs);
            // With the timer as context the tick runs on the timer thread; with this object as
            // context it would wait behind processQueue.
            connect(timer, &QTimer::timeout, timer, [this] {
                if (m_running)
                    requestUpload();
            });
            timer->start();
        },
        Qt::DirectConnection);
    if (!connected)
        qWarning(" thread_upload start error");
    // The timer must be stopped on its own thread; the thread emits finished itself.
    connect(m_timerThread.get(), &QThread::finished, timer, &QTimer::stop, Qt::DirectConnection);
    m_timerThread->start(QThread::InheritPriority);
}

void UploadLoggerWorker::requestUpload()
{
    // The timer thread runs until this worker stops, which at exit can be after the manager's
    // destruction (a program that never called Logger::shutdown).
    NxSDKLogReportManager::uploadLogsWhileAlive();
}

QString UploadLoggerWorker::uploadFolder() const
{
    return joinNative(joinNative(m_logDir, m_key), QStringLiteral("Upload"));
}

qint64 UploadLoggerWorker::nowSecs() const
{
    return m_clock->now().toSecsSinceEpoch();
}

void UploadLoggerWorker::wakeWorker()
{
    QMutexLocker locker(&m_waitLock);
    // waitForWork holds this lock from its checks until it sleeps, so a wake-up cannot fall
    // unnoticed between the two.
    ++m_wakeCount;
    m_waitCondition.wakeAll();
}

bool UploadLoggerWorker::queueIsEmpty()
{
    QMutexLocker locker(&m_queueLock);
    return m_queue.isEmpty();
}

void UploadLoggerWorker::enqueueMessage(const QString &message)
{
    {
        QMutexLocker locker(&m_queueLock);
        m_queue.append(message);
    }
    // Called after the queue lock is released: waitForWork takes the queue lock while holding the
    // wait lock, so taking them here in the opposite order could deadlock.
    wakeWorker();
}

void UploadLoggerWorker::OnUploadTimeOut()
{
    qInfo() << "[UploadLoggerWorker] OnUploadTimeOut";
    requestUpload();
}

// Not for the worker thread: only that thread confirms requests, so a call there would wait out
// the whole timeout and return false.
bool UploadLoggerWorker::ForceNewLogFile()
{
    qInfo() << "ForceNewLogFile begin";
    quint64 request = 0;
    {
        QMutexLocker locker(&m_waitLock);
        request = ++m_forceRequested;
        ++m_wakeCount;
        m_waitCondition.wakeAll();
    }
    bool done = false;
    {
        QMutexLocker locker(&m_completionLock);
        const QDeadlineTimer deadline(kForceTimeoutMs, Qt::PreciseTimer);
        // The loop ignores wake-ups meant for earlier requests, and the fixed deadline keeps them
        // from extending the wait. One pass can confirm several callers: if the worker picks up
        // request 5, callers 4 and 5 are both done.
        while (m_forceDone.load() < request) {
            if (!m_completionCondition.wait(&m_completionLock, deadline))
                break;
        }
        done = m_forceDone.load() >= request && m_forceSucceeded;
    }
    qInfo() << "ForceNewLogFile end done=" << done;
    return done;
}

void UploadLoggerWorker::stop()
{
    // Cleared before the wake-up, so that the woken worker sees it and ends once the queue is
    // empty.
    m_running = false;
    wakeWorker();
    if (m_timerThread) {
        m_timerThread->quit();
        m_timerThread->wait();
        // The null pointer lets a second stop, such as the destructor's after an explicit one,
        // skip this part.
        m_timerThread.reset();
    }
    m_uploadTimer.reset(); // already stopped on its thread
    BaseLoggerWorker::stop();
}

void UploadLoggerWorker::processQueue()
{
    // Counting from now lets the first records be held like later ones; counted from 0 they would
    // be overdue at once.
    m_lastWriteSecs = nowSecs();
    // Must come before the first file is opened, because that file's own name would also count as
    // unfinished.
    promoteStaleLogFilesToBackup();
    CheckLogNeedNew(false);
    bool heldBack = false;
    for (;;) {
        waitForWork(heldBack);
        // Read once per round, and this number is the one confirmed. A request made during the
        // pass differs from m_forceHandled afterwards and gets a pass of its own.
        const quint64 request = m_forceRequested.load();
        const bool forced = request != m_forceHandled;
        // A stopped worker still writes what was queued before it ends.
        if (!forced && !m_running && queueIsEmpty())
            return;
        if (forced) {
            forcedPass(request);
            heldBack = false;
        } else {
            heldBack = normalPass() == PassResult::Held;
        }
    }
}

void UploadLoggerWorker::waitForWork(bool heldBack)
{
    QMutexLocker locker(&m_waitLock);
    const QDeadlineTimer deadline(kPassWaitMs);
    const auto forcePending = [this] { return m_forceRequested.load() != m_forceHandled; };
    if (heldBack) {
        // Records are waiting: sleep until something new happens or until they are due.
        if (m_running && !forcePending() && m_wakeCount == m_wakeCountSeen) {
            // With the last write at second 1000, records are due at 1020000 ms; at 1012500 ms the
            // wait is 7500 ms. An overdue time gives 0 and no wait, and a clock set back cannot
            // stretch it beyond kPassWaitMs.
            const qint64 dueMs = (m_lastWriteSecs + kWriteAfterSecs) * 1000
                                 - m_clock->now().toMSecsSinceEpoch();
            const qint64 waitMs = qBound<qint64>(0, dueMs, deadline.remainingTime());
            if (waitMs > 0)
                m_waitCondition.wait(&m_waitLock, QDeadlineTimer(waitMs));
        }
    } else {
        while (m_running && !forcePending() && queueIsEmpty()) {
            // A timeout also leads to a pass, so that an idle worker still finishes a file that
            // has grown too old.
            if (!m_waitCondition.wait(&m_waitLock, deadline))
                break;
        }
    }
    // Noted before the pass looks at the queue: a record that arrives later raises the count and
    // keeps the next wait from sleeping over it.
    m_wakeCountSeen = m_wakeCount;
}

void UploadLoggerWorker::forcedPass(quint64 request)
{
    QList<QString> batch;
    {
        QMutexLocker locker(&m_queueLock);
        batch.swap(m_queue);
    }
    // Written before the rotation, so the batch lands in the file that is finished next, even
    // beyond 20 records. An empty batch counts as written, and the file is finished all the same.
    const bool written = flushMessagesToFile(batch, m_lastWriteSecs);
    CheckLogNeedNew(true);
    m_forceHandled = request;
    {
        // Confirmed only when the records are on disk and the next file is open, so that the
        // caller's warning tells of a lost batch too.
        QMutexLocker locker(&m_completionLock);
        m_forceSucceeded = written && m_logFile.isOpen();
        m_forceDone = request;
    }
    m_completionCondition.wakeAll();
}

UploadLoggerWorker::PassResult UploadLoggerWorker::normalPass()
{
    CheckLogNeedNew(false);
    const qint64 now = nowSecs();
    QList<QString> batch;
    {
        QMutexLocker locker(&m_queueLock);
        if (m_queue.isEmpty())
            return PassResult::Handled;
        // A clock set back would make the time since the last write negative: wait until it
        // has caught up (a stopping worker writes regardless).
        if (m_running && now < m_lastWriteSecs)
            return PassResult::Held;
        // With 15 records in the file and 12 waiting, room is 5 and so is the threshold: 5 are
        // written and the full file is finished. The other 7 then face a room of 20 and a
        // threshold of 10, and are held until more arrive or 20 seconds have passed since the
        // write.
        const int room = qMax(0, m_recordsPerFile - m_logcnt);
        const int waiting = int(m_queue.size());
        if (shouldHold(room, waiting, now))
            return PassResult::Held;
        const int take = qMin(room, waiting);
        batch = m_queue.mid(0, take);
        m_queue.remove(0, take);
    }
    // Runs without the queue lock, since messages logged while flushing can come back into this
    // queue on the same thread.
    flushMessagesToFile(batch, m_lastWriteSecs);
    if (m_logcnt >= m_recordsPerFile)
        CheckLogNeedNew(false);
    return PassResult::Handled;
}

bool UploadLoggerWorker::shouldHold(int room, int waiting, qint64 now) const
{
    if (!m_running)
        return false;
    if (waiting == 0)
        return true;
    const int threshold = qMin(kBatchThreshold, qMax(room, 1));
    return waiting < threshold && room != 0 && now - m_lastWriteSecs < kWriteAfterSecs;
}

bool UploadLoggerWorker::flushMessagesToFile(const QList<QString> &batch, qint64 &lastWriteSecs)
{
    if (batch.isEmpty())
        return true;
    if (m_logFile.isOpen() && !nameStillRefersTo(m_logFile)) {
        qInfo() << "[logcenter]log file taken for upload while open:" << m_logFile.fileName();
        m_logFile.close();
    }
    // Opens a fresh file and resets its record count, also when the previous one was just closed
    // because it had been taken.
    if (!m_logFile.isOpen())
        CheckLogNeedNew(false);
    if (m_logFile.isOpen()) {
        QByteArray out;
        for (const QString &record : batch) {
            out += record.toUtf8();
            // JSON escapes control characters inside strings, so a NUL byte can only be the end of
            // a record.
            out += '\0';
        }
        const bool written = m_logFile.write(out) == out.size() && m_logFile.flush();
        m_logcnt += int(batch.size());
        lastWriteSecs = nowSecs();
        m_reportedDrop = false;
        return written;
    }
    if (!m_reportedDrop) {
        m_reportedDrop = true;
        qWarning() << "[logcenter]flush skipped, log file not open, drop count=" << batch.size();
    }
    return false;
}

void UploadLoggerWorker::CheckLogNeedNew(bool force)
{
    if (m_logFile.isOpen()) {
        const qint64 now = nowSecs();
        // The age must exceed the limit: at 30 seconds the file stays, at 31 it is finished.
        const bool due = force || m_logcnt >= m_recordsPerFile
                         || now - m_lastRotationSecs > kRotateAfterSecs;
        if (!due)
            return;
        m_lastRotationSecs = now;
        const LocalOnly localOnly;
        qInfo() << "[logcenter]close log file " << m_logFile.fileName() << " size=" << m_logFile.size()
                << " logcnt=" << m_logcnt << " force=" << force;
        finishCurrentFile();
    }
    // Also reached when no file was open, so a failed open is tried again on the next call.
    openNewFile();
}

bool UploadLoggerWorker::isUnfinishedLogName(const QString &fileName)
{
    return !fileName.contains(QStringLiteral("logbackup"), Qt::CaseInsensitive)
           && fileName.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive);
}

QString UploadLoggerWorker::renameToFinished(const QString &path)
{
    const QFileInfo info(path);
    const QString finished = joinNative(info.absolutePath(), info.fileName() + finishedSuffix());
    if (PlatformFiles::renameNoReplace(info.absoluteFilePath(), finished))
        return finished;
    // "a.log" normally becomes "a.logbackup"; if that rename fails, a name such as
    // "123a.logbackup" is tried.
    const QString fallback =
        joinNative(info.absolutePath(), randomNumber() + info.fileName() + finishedSuffix());
    if (PlatformFiles::renameNoReplace(info.absoluteFilePath(), fallback))
        return fallback;
    return QString();
}

void UploadLoggerWorker::finishCurrentFile()
{
    // Checked before closing, because fstat needs the open handle.
    const bool claimed = !nameStillRefersTo(m_logFile);
    m_logFile.close();
    if (claimed)
        return; // already finished under the uploader's name
    const QString finished = renameToFinished(m_logFile.fileName());
    if (!finished.isEmpty()) {
        m_logFile.setFileName(finished);
        return;
    }
    qWarning() << "[logcenter]rename to backup failed:" << m_logFile.fileName();
}

void UploadLoggerWorker::openNewFile()
{
    const QDateTime now = m_clock->now();
    m_lastRotationSecs = now.toSecsSinceEpoch();
    const QString path = newFilePath(now.toMSecsSinceEpoch());
    const QString folder = uploadFolder();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    // setFileName needs a closed file; CheckLogNeedNew gets here only after finishing the old one
    // or when none was open.
    m_logFile.setFileName(path);
    if (m_logFile.open(QIODevice::Append | QIODevice::Text)) {
        m_reportedOpenFailure = false;
    } else if (!m_reportedOpenFailure) {
        m_reportedOpenFailure = true;
        qWarning() << "[logcenter]logFile open failed " << path;
    }
    m_logcnt = 0;
}

QString UploadLoggerWorker::newFilePath(qint64 ms) const
{
    const QString base =
        joinNative(uploadFolder(), QStringLiteral("%1_%2").arg(m_key, QString::number(ms)));
    const QString plain = base + QStringLiteral(".log");
    // A name is taken also when its finished twin exists: finishing this file would collide.
    if (!QFileInfo::exists(plain) && !QFileInfo::exists(plain + finishedSuffix()))
        return plain;
    // For key "k" at 5000 ms the plain name is "k_5000.log"; a second file in the same millisecond
    // becomes, say, "k_5000_77.log".
    return base + '_' + randomNumber() + QStringLiteral(".log");
}

void UploadLoggerWorker::promoteStaleLogFilesToBackup()
{
    const QDir dir(QDir::toNativeSeparators(uploadFolder()));
    if (!dir.exists())
        return;
    // The list is complete before the first rename, so renamed files do not turn up in it again.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (!isUnfinishedLogName(entry.fileName()))
            continue;
        const QString target = renameToFinished(entry.absoluteFilePath());
        if (!target.isEmpty())
            qInfo() << "[logcenter]promote stale log to backup:" << target;
        else
            qWarning() << "[logcenter]promote stale log failed:" << entry.absoluteFilePath();
    }
}

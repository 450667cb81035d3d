/*
 * Moves scan mode through its stages with two flags: m_armed is set once a live process is found,
 * m_finalBegun once its end or a shutdown request is seen. The slots of the four timers test these
 * flags first, so a late tick does nothing. Each re-check reads the meta file before it scans,
 * which gives the uploader the current values. In the final stage the uploader's uploadComplete
 * signal takes over and ends the event loop.
 */
#include "ScanModeSession.h"

#include "DmpUploader.h"
#include "MonitorMeta.h"
#include "MonitorModes.h"
#include "ProcessExitStatus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtDebug>

#include <unistd.h>

ScanModeSession::ScanModeSession(MonitorOptions &options, const QStringList &paths, DmpUploader &uploader)
    : m_options(options)
    , m_paths(paths)
    , m_uploader(uploader)
{
    m_armTimer.setInterval(monitor_timing::armIntervalMs());
    m_exitWatch.setInterval(monitor_timing::armIntervalMs());
    m_recheckTimer.setInterval(monitor_timing::recheckIntervalMs());
    m_finalWaitTimer.setInterval(monitor_timing::finalWaitMs());
    m_startTime = QDateTime::currentDateTime();
    connect(&m_finalWaitTimer, &QTimer::timeout, this, &ScanModeSession::finalWait);
    connect(&m_uploader, &DmpUploader::uploadComplete, this, &ScanModeSession::onUploadComplete);
    connect(&m_recheckTimer, &QTimer::timeout, this, &ScanModeSession::recheck);
    connect(&m_exitWatch, &QTimer::timeout, this, &ScanModeSession::exitCheck);
    connect(&m_armTimer, &QTimer::timeout, this, &ScanModeSession::armingPoll);
}

ScanModeSession::~ScanModeSession()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

// The first poll is queued, not called, so arming is tried as soon as the event loop runs and not
// a whole interval later.
void ScanModeSession::begin()
{
    m_armTimer.start();
    QTimer::singleShot(0, this, &ScanModeSession::armingPoll);
}

void ScanModeSession::armingPoll()
{
    if (m_armed || m_finalBegun) {
        m_armTimer.stop();
        return;
    }
    if (tryArmScanSession()) {
        m_armAttempts = 0;
        m_armTimer.stop();
        m_recheckTimer.start();
        m_exitWatch.start();
        QTimer::singleShot(0, this, &ScanModeSession::recheck);
        return;
    }
    // Only failed attempts count: the first 29 return here, the 30th goes on to exit code 2.
    if (++m_armAttempts < kArmAttempts)
        return;
    qWarning() << "[Monitor] Scan-mode not armed within" << kArmAttempts << "s, exiting:" << m_paths;
    m_armTimer.stop();
    QCoreApplication::exit(2);
}

// Takes the first path in list order that passes all the tests. The meta file is read into a
// record of its own, so a rejected one leaves m_options as it was.
bool ScanModeSession::tryArmScanSession()
{
    // One second of tolerance: a session made at 12:00:10 accepts files modified from 12:00:09 on
    // and passes over older ones.
    const QDateTime freshFrom = m_startTime.addSecs(-1);
    for (const QString &path : std::as_const(m_paths)) {
        const QFileInfo file(path);
        if (!file.exists() || file.lastModified() < freshFrom)
            continue;
        MonitorOptions record;
        qint64 pid = 0;
        bool shutdown = false;
        if (!readMonitorMeta(path, record, &pid, &shutdown) || shutdown)
            continue;
        const int pidfd = openLiveProcess(pid);
        if (pidfd < 0)
            continue;
        m_options.metaJson = path;
        applyMetaOptions(record);
        replaceProcess(pidfd, pid);
        m_armed = true;
        qInfo() << "[Monitor] Armed scan session, pid:" << pid << "scanDir:" << m_options.dmpDir
                << "meta:" << m_options.metaJson;
        return true;
    }
    return false;
}

// Takes ownership of pidfd; the session closes it at the next replacement or in the destructor.
void ScanModeSession::replaceProcess(int pidfd, qint64 pid)
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = pidfd;
    m_gamePid = pid;
}

// Writes through the reference into the caller's options, then hands them to the uploader. Empty
// fields overwrite too, except logDir: a record without one keeps the present folder.
void ScanModeSession::applyMetaOptions(const MonitorOptions &record)
{
    m_options.uploadUrl = record.uploadUrl;
    m_options.appId = record.appId;
    m_options.dmpDir = record.dmpDir;
    m_options.bundleName = record.bundleName;
    m_options.appVersion = record.appVersion;
    m_options.lang = record.lang;
    m_options.uploadParams = record.uploadParams;
    if (!record.logDir.isEmpty())
        m_options.logDir = record.logDir;
    giveUploaderOptions(m_uploader, m_options);
}

void ScanModeSession::recheck()
{
    if (!m_armed || m_finalBegun)
        return;
    MonitorOptions record;
    qint64 pid = 0;
    bool shutdown = false;
    if (readMonitorMeta(m_options.metaJson, record, &pid, &shutdown))
        applyMetaOptions(record);
    // Comes before the test for the old process's end, so a restarted game is followed and not
    // taken for ended. While pid is 0 the present process stays under watch.
    if (pid != 0 && pid != m_gamePid) {
        const int pidfd = openLiveProcess(pid);
        if (pidfd < 0) {
            qWarning() << "[Monitor] Game PID changed but new pid is not live:" << pid;
            beginFinalScan(monitor_timing::finalDelayMs());
            return;
        }
        qInfo() << "[Monitor] Game PID changed" << m_gamePid << "->" << pid;
        replaceProcess(pidfd, pid);
    }
    // An ended process goes ahead of a shutdown request: with both, the final scan waits
    // finalDelayMs(), not 0.
    if (m_pidfd < 0 || !process_exit::hasEnded(m_pidfd)) {
        if (!shutdown) {
            m_uploader.scanAndUploadAll();
        } else {
            qInfo() << "[Monitor] Shutdown requested, final scan then exit";
            beginFinalScan(0);
        }
        return;
    }
    logGameExit();
    beginFinalScan(monitor_timing::finalDelayMs());
}

void ScanModeSession::exitCheck()
{
    if (!m_armed || m_finalBegun)
        return;
    if (m_pidfd >= 0 && process_exit::hasEnded(m_pidfd)) {
        logGameExit();
        beginFinalScan(monitor_timing::finalDelayMs());
    }
}

void ScanModeSession::logGameExit()
{
    quint32 code = 0;
    const bool known = process_exit::readExitCode(m_gamePid, m_pidfd, &code);
    // The + binds before the <<, so code and bracket form one string without a space between:
    // "(code 0), final scan then exit".
    qInfo().noquote() << "[Monitor] Game process" << m_gamePid << "exited (code"
                      << (known ? QString::number(code) : QStringLiteral("unknown")) + QStringLiteral("), final scan then exit");
}

void ScanModeSession::beginFinalScan(int delayMs)
{
    // recheck() and exitCheck() can both notice the same end; only the first call may set up the
    // final stage.
    if (m_finalBegun)
        return;
    m_finalBegun = true;
    m_recheckTimer.stop();
    m_exitWatch.stop();
    m_armTimer.stop();
    QTimer::singleShot(delayMs, this, &ScanModeSession::startFinalScanOrWait);
    // Counted from now, so the loop ends at this time even if no upload ever completes.
    QTimer::singleShot(delayMs + monitor_timing::hardQuitMs(), this, [] { QCoreApplication::quit(); });
}

void ScanModeSession::startFinalScanOrWait()
{
    if (m_uploader.pendingUploads <= 0) {
        // Set before the scan: a completion emitted during the call would otherwise be taken for
        // an earlier cycle's and start another scan.
        m_finalScanStarted = true;
        m_uploader.scanAndUploadAll();
        return;
    }
    qInfo() << "[Monitor] Final scan deferred, upload in progress";
    // From here either finalWait() or onUploadComplete() starts the final scan, whichever comes
    // first.
    m_finalWaitTimer.start();
}

void ScanModeSession::finalWait()
{
    if (!m_finalBegun || m_finalScanStarted) {
        m_finalWaitTimer.stop();
        return;
    }
    if (m_uploader.pendingUploads <= 0) {
        m_finalWaitTimer.stop();
        m_finalScanStarted = true;
        m_uploader.scanAndUploadAll();
    }
}

// Ignores completions before the final stage. Within it, a completion that finds the final scan
// not yet started belongs to an earlier cycle and starts that scan; a later one quits.
void ScanModeSession::onUploadComplete()
{
    if (!m_finalBegun)
        return;
    if (m_finalScanStarted) {
        QCoreApplication::quit();
        return;
    }
    m_finalScanStarted = true;
    m_uploader.scanAndUploadAll();
}

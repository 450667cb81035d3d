// PID mode: one ending of the watched process, one upload cycle, optionally a restart, quit.
#include "MonitorModes.h"

#include "DmpUploader.h"
#include "MonitorOptions.h"
#include "ProcessMonitor.h"

#include "commontool/CommonSDKTools.h"
#include "monitor_core_settings.h"
#include "platform/UserLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QtDebug>

namespace {

// Zero is accepted and means no pause; a negative number or text that is no whole number gives the
// fallback. "250" gives 250, "-5" with fallback 500 gives 500.
int settingMs(const std::string &text, int fallback)
{
    bool ok = false;
    const int value = QString::fromStdString(text).toInt(&ok);
    return ok && value >= 0 ? value : fallback;
}

} // namespace

// Copies the values as they are at the call, so options have to be complete by then; a later
// change to them does not reach the uploader. gameCrashMode is left out because each mode sets its
// own.
void giveUploaderOptions(DmpUploader &uploader, const MonitorOptions &options)
{
    uploader.dmpDir = options.dmpDir;
    uploader.logDir = options.logDir;
    uploader.uploadUrl = options.uploadUrl;
    uploader.appId = options.appId;
    uploader.bundleName = options.bundleName;
    uploader.appVersion = options.appVersion;
    uploader.lang = options.lang;
    uploader.uploadParams = options.uploadParams;
}

namespace monitor_timing {
// Read from the settings at each call, not cached.
int armIntervalMs() { return settingMs(monitor_core::settings::monitorArmIntervalMs(), 1000); }
int recheckIntervalMs() { return settingMs(monitor_core::settings::monitorRecheckIntervalMs(), 30000); }
int finalWaitMs() { return settingMs(monitor_core::settings::monitorFinalWaitMs(), 500); }
int finalDelayMs() { return settingMs(monitor_core::settings::monitorFinalDelayMs(), 2000); }
int hardQuitMs() { return settingMs(monitor_core::settings::monitorHardQuitMs(), 35000); }
} // namespace monitor_timing

int runPidMode(QCoreApplication &app, MonitorOptions &options)
{
    if (options.targetPid == 0) {
        qCritical() << "[Monitor] --target-pid is required";
        return 1;
    }
    // An empty upload address is the launcher's word for "no log service host": the monitor
    // watches all the same, and the dumps wait for a run that has a host.
    if (options.dmpDir.isEmpty() || options.bundleName.isEmpty()) {
        qCritical() << "[Monitor] --dmp-dir, --upload-url, --bundle-name are required";
        return 1;
    }
    // The process id is part of the name, so monitors of different processes run side by side. The
    // lock is a local and is held until the event loop has returned.
    UserLock lock(QStringLiteral("VeldmarkMonitor_%1").arg(options.targetPid));
    // Does not wait. Only a refusal without an error text means another monitor; when the lock
    // itself fails, this one carries on without it rather than leave the process unwatched.
    if (!lock.tryLock(0) && lock.errorString().isEmpty()) {
        qWarning() << "[Monitor] Another instance is already monitoring PID" << options.targetPid;
        return 0;
    }
    qInfo() << "[Monitor] PID mode, target:" << options.targetPid << "dmpDir:" << options.dmpDir;

    ProcessMonitor watcher(options.targetPid);
    if (!watcher.attach()) {
        qWarning() << "[Monitor] Failed to attach to target process";
        return 1;
    }
    watcher.targetExe = options.targetExe;
    watcher.workDir = options.workDir;
    watcher.restartArgs = options.restartArgs;
    // Has to come before giveUploaderOptions, which copies logDir. A dump folder "/g/Saved/Dumps"
    // gives "/g/Saved/Logs".
    if (options.logDir.isEmpty())
        options.logDir = QDir::cleanPath(QDir::fromNativeSeparators(options.dmpDir) + QStringLiteral("/../Logs"));
    DmpUploader uploader;
    giveUploaderOptions(uploader, options);
    uploader.gameCrashMode = false;
    CommonSDKTools::initUdid(QString());

    const bool uploads = !options.uploadUrl.isEmpty();
    if (!uploads)
        qInfo().noquote() << "[Monitor] Dump uploads are not configured (empty --upload-url); dumps stay in"
                          << options.dmpDir << "for a later upload";
    // The one way out of the event loop. Both kinds of ending lead here, so a requested restart
    // also follows a normal exit. The result of restart is not looked at, since the monitor quits
    // either way. The references captured stay valid because these locals outlive app.exec.
    auto finish = [&watcher, &options, &app] {
        if (!options.noRestart && !options.targetExe.isEmpty()) {
            qInfo() << "[Monitor] Restarting target...";
            watcher.restart();
        }
        app.quit();
    };
    // With uploads the timer only starts the scan, and the uploader's uploadComplete later calls
    // finish; without them the timer calls finish itself. Exactly one of these paths has to reach
    // finish, or the loop would go on running.
    auto afterExit = [&uploader, &app, finish, uploads] {
        const int delay = monitor_timing::finalDelayMs();
        if (uploads)
            QTimer::singleShot(delay, &uploader, &DmpUploader::scanAndUploadAll);
        else
            QTimer::singleShot(delay, &app, finish);
    };
    QObject::connect(&watcher, &ProcessMonitor::processExitedNormally, &app, [afterExit] {
        qInfo() << "[Monitor] Target exited, delay then scan leftover dumps";
        afterExit();
    });
    QObject::connect(&watcher, &ProcessMonitor::processCrashed, &app, [afterExit](quint32 code) {
        qWarning() << "[Monitor] Target crashed, exit code:" << code;
        afterExit();
    });
    QObject::connect(&uploader, &DmpUploader::uploadComplete, &app, [finish](int successCount, int failCount) {
        qInfo() << "[Monitor] Upload done, success:" << successCount << "fail:" << failCount;
        finish();
    });
    // Comes after the connections because start may emit at once when nothing is attached. A
    // target that ended after attach is still noticed: its pidfd stays readable, and the report is
    // queued until app.exec runs.
    watcher.start();
    return app.exec();
}

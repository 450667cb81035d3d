#pragma once

#include "MonitorOptions.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

class DmpUploader;

// Scan mode's state for the life of its event loop: waits for a fresh meta file that names a
// live game process (arming), then scans the game's dump folder every re-check and follows a
// change of its pid; the game's end or a shutdown request leads to one final scan and the quit.
// Everything runs on the main thread, driven by four timers.
class ScanModeSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanModeSession)

public:
    ScanModeSession(MonitorOptions &options, const QStringList &paths, DmpUploader &uploader);
    ~ScanModeSession() override;

    // Starts the arming poll (now and every interval); the event loop's exit code follows.
    void begin();

    // The attempts a meta file has to arm the session before the monitor gives up.
    static constexpr int kArmAttempts = 30;

private:
    void armingPoll();
    bool tryArmScanSession();
    void applyMetaOptions(const MonitorOptions &record);
    void recheck();
    void exitCheck();
    void beginFinalScan(int delayMs);
    void startFinalScanOrWait();
    void finalWait();
    void onUploadComplete();
    void logGameExit();
    void replaceProcess(int pidfd, qint64 pid);

    MonitorOptions &m_options;
    QStringList m_paths;
    DmpUploader &m_uploader;
    QDateTime m_startTime;
    bool m_armed = false;
    bool m_finalBegun = false;
    bool m_finalScanStarted = false;
    int m_armAttempts = 0;
    qint64 m_gamePid = 0;
    int m_pidfd = -1;
    QTimer m_armTimer;
    QTimer m_exitWatch;
    QTimer m_recheckTimer;
    QTimer m_finalWaitTimer;
};

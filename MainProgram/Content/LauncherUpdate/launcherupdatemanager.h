#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class RequestSourceClient;

// Decides when the launcher asks whether a newer launcher exists (once when it is made, every
// 2 minutes, and when the player asks) and which answers reach the main window. An optional
// update the player put off is not offered again by the timer for the same version; a newer
// version, a forced update or a check by hand offers it again. While an offered update is open
// the timer stands still. Checks run only in release environments. GUI thread only.
class LauncherUpdateManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LauncherUpdateManager)

public:
    static constexpr int kCheckIntervalMs = 120000;

    // client asks the launch server and answers with its sigUpdateLauncher; it is not owned
    // and may go first (nothing is asked then). Outside a release environment nothing is
    // asked, connected or timed. Makes the first check at once.
    LauncherUpdateManager(RequestSourceClient *client, bool releaseEnv, QObject *parent = nullptr);
    ~LauncherUpdateManager() override;

    // The launcher's manager, made at the first call with the client given then (the main
    // window's) and this build's environment; never destroyed before exit. Later calls return
    // it whatever they pass.
    static LauncherUpdateManager *instance(RequestSourceClient *client = nullptr);

    // A check the player asked for: its answer is passed on whatever it says.
    void manualCheck();
    // The player put an optional update off: the timer starts again and the same version is
    // not offered again by it.
    void snoozeTimer();
    void restartTimer();

    bool isTimerActive() const { return m_timer.isActive(); }
    QString preUpdateVersion() const { return m_preUpdateVersion; }
    bool isNotifyUpdate() const { return m_bNotifyUpdate; }
    bool isManualCheck() const { return m_bManualCheck; }

signals:
    void sigNotifyUpdate(bool bForceUpdate, QString version, QString details, qint64 launchFileSize,
                         QString traceId, QString encryptedUpdateInfo, bool storeUpdate);
    // A check the player asked for found no newer launcher, or (bCheckFailed) could not tell:
    // the launch server refused it or it could not be sent.
    void sigNotifyNoUpdate(QString traceId, bool bCheckFailed);

public slots:
    void onUpdateLauncher(bool bNeedUpdate, bool bForceUpdate, QString version, QString details,
                          qint64 launchFileSize, QString traceId, QString encryptedUpdateInfo,
                          bool storeUpdate);
    void onCheckUpdateTimeout();

private:
    void checkLauncherUpdate(const QString &traceId);

    QPointer<RequestSourceClient> m_client;
    QTimer m_timer;
    QString m_preUpdateVersion;
    bool m_bNotifyUpdate = true;
    bool m_bManualCheck = false;
};

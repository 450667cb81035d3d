/*
 * Asks the server, through the request client, whether a newer launcher exists, and turns the
 * answers into signals for the user interface. Checks start from construction, from a repeating
 * timer or from the user, and their answers all arrive in onUpdateLauncher(). That method weighs
 * the answer against the last version offered and two flags, so that a periodic check does not
 * repeat an offer already put off. Announcing an update stops the timer; snoozeTimer() or
 * restartTimer() sets it going again. A trace id made for each check ties its log lines together.
 */
#include "Content/LauncherUpdate/launcherupdatemanager.h"

#include "LauncherConstants.h"
#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"

#include "log/NxSdkTraceLogManager.h"

#include <QDebug>

namespace {

using Step = TraceLogEnum::LauncherUpdateStep;

QString prefix(Step step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::LauncherUpdate, step,
                                                                traceId);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Outside the release environment the constructor only sets up the timer and the trace id: it
// neither listens for answers, sends the first check nor starts the timer.
LauncherUpdateManager::LauncherUpdateManager(RequestSourceClient *client, bool releaseEnv, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_timer(this)
    , m_preUpdateVersion(launcher::applicationVersion())
{
    m_timer.setObjectName(QStringLiteral("m_timer"));
    m_timer.setInterval(kCheckIntervalMs);
    m_timer.setSingleShot(false);

    // Being static, the id is generated once per process, and a further manager object would reuse
    // it.
    static const QString firstTraceId = NxSdkTraceLogManager::instance()->generateTraceId();
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LauncherUpdate, firstTraceId);
    qInfo().noquote() << prefix(Step::CheckUpdate_ByInit, firstTraceId)
                             + QStringLiteral(" check launcher update start, check from first init");
    if (!releaseEnv)
        return;
    // Connected before the first question goes out, so that no answer can pass unheard.
    if (m_client)
        connect(m_client, &RequestSourceClient::sigUpdateLauncher, this, &LauncherUpdateManager::onUpdateLauncher);
    checkLauncherUpdate(firstTraceId);
    connect(&m_timer, &QTimer::timeout, this, &LauncherUpdateManager::onCheckUpdateTimeout);
    m_timer.start();
}

LauncherUpdateManager::~LauncherUpdateManager() = default;

// The arguments count only on the first call, which creates the manager; later calls return the
// same object and ignore their client. The manager belongs to the thread of that first call, whose
// event loop its timer needs.
LauncherUpdateManager *LauncherUpdateManager::instance(RequestSourceClient *client)
{
    // Never deleted: the settings dialog and the window may ask for it until the very end.
    static LauncherUpdateManager *const manager = new LauncherUpdateManager(client, NxSDKTools::isReleaseEnv());
    return manager;
}

// Without a client nothing is sent, so no answer follows either.
void LauncherUpdateManager::checkLauncherUpdate(const QString &traceId)
{
    if (m_client)
        m_client->checkLauncherUpdate(traceId);
}

// Each tick gets its own trace id, which is also registered as the module's current one before the
// request goes out.
void LauncherUpdateManager::onCheckUpdateTimeout()
{
    const QString traceId = NxSdkTraceLogManager::instance()->generateTraceId();
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LauncherUpdate, traceId);
    qInfo().noquote() << prefix(Step::CheckUpdate_ByTimer, traceId)
                             + QStringLiteral(" check launcher update start, check from timeout");
    checkLauncherUpdate(traceId);
}

// Unlike the timed check, this leaves the module's registered trace id alone and passes its own
// only with the request. The flag makes the answer visible to the user whatever it is: an update
// already offered is announced again, and "no update" is announced too.
void LauncherUpdateManager::manualCheck()
{
    const QString traceId = NxSdkTraceLogManager::instance()->generateTraceId();
    qInfo().noquote() << prefix(Step::CheckUpdate_ByUserClick, traceId)
                             + QStringLiteral(" check launcher update start, check from user click");
    checkLauncherUpdate(traceId);
    m_bManualCheck = true;
}

// Starts a full interval from now, even if the timer is already running. Clearing the flag keeps
// later timed checks quiet about the version already offered, while a newer or forced one still
// gets through.
void LauncherUpdateManager::snoozeTimer()
{
    m_timer.start(kCheckIntervalMs);
    m_bNotifyUpdate = false;
}

// Differs from snoozeTimer() in leaving m_bNotifyUpdate as it is.
void LauncherUpdateManager::restartTimer()
{
    m_timer.start(kCheckIntervalMs);
}

void LauncherUpdateManager::onUpdateLauncher(bool bNeedUpdate, bool bForceUpdate, QString version,
                                             QString details, qint64 launchFileSize, QString traceId,
                                             QString encryptedUpdateInfo, bool storeUpdate)
{
    if (bNeedUpdate) {
        // The size is an integer and needs an arg() call of its own between the strings: the first
        // call fills %1 to %4, the second %5 and the last %6 to %10.
        qInfo().noquote() << prefix(Step::CheckUpdate_Result_NeedUpdate, traceId)
                                 + QStringLiteral(" check launcher update result, bNeedUpdate:%1, bForceUpdate:%2, "
                                                  "version:%3, details:%4, launchFileSize:%5, "
                                                  "encryptedUpdateInfo:%6, storeUpdate:%7, "
                                                  "m_preUpdateVersion:%8, m_bManualCheck:%9, m_bNotifyUpdate:%10")
                                       .arg(flag(bNeedUpdate), flag(bForceUpdate), version, details)
                                       .arg(launchFileSize)
                                       .arg(encryptedUpdateInfo, flag(storeUpdate), m_preUpdateVersion,
                                            flag(m_bManualCheck), flag(m_bNotifyUpdate));
        // True if the offered version is newer than the last one seen, at first the running one.
        // Running 1.2.0 and offered 1.3.0, it is true; when the next check offers 1.3.0 again it
        // is false, and a later 1.4.0 makes it true once more.
        const bool bVersionUpdate = !NxSDKTools::isVersionAtLeast(m_preUpdateVersion, version);
        if (bForceUpdate || bVersionUpdate || m_bNotifyUpdate || m_bManualCheck) {
            // Stopped before the signal, not after it: a directly connected slot may call
            // snoozeTimer() or restartTimer(), and a later stop would cancel that. If nothing is
            // announced, the timer runs on.
            m_timer.stop();
            qInfo().noquote() << prefix(Step::CheckUpdate_EmitUpdateSig_True, traceId)
                                     + QStringLiteral(" emit update signal, bForceUpdate:%1, bVersionUpdate:%2, "
                                                      "m_bNotifyUpdate:%3, m_bManualCheck:%4")
                                           .arg(flag(bForceUpdate), flag(bVersionUpdate), flag(m_bNotifyUpdate),
                                                flag(m_bManualCheck));
            emit sigNotifyUpdate(bForceUpdate, version, details, launchFileSize, traceId, encryptedUpdateInfo,
                                 storeUpdate);
        } else {
            qInfo().noquote() << prefix(Step::CheckUpdate_EmitUpdateSig_False, traceId)
                                     + QStringLiteral(" no emit update signal, bForceUpdate:%1, bVersionUpdate:%2, "
                                                      "m_bNotifyUpdate:%3, m_bManualCheck:%4")
                                           .arg(flag(bForceUpdate), flag(bVersionUpdate), flag(m_bNotifyUpdate),
                                                flag(m_bManualCheck));
        }
        // Stored only after the comparison above, which would otherwise set the version against
        // itself. It is stored whether or not the update was announced.
        m_preUpdateVersion = version;
    } else {
        // A check that failed on the way answers with nothing but its trace id; one that found
        // no newer launcher always carries the server's answer.
        const bool bCheckFailed = encryptedUpdateInfo.isEmpty();
        qInfo().noquote() << prefix(Step::CheckUpdate_Result_NoUpdate, traceId)
                                 + QStringLiteral(" check launcher update result, bNeedUpdate:%1, version:%2, "
                                                  "checkFailed:%3, m_bManualCheck:%4")
                                       .arg(flag(bNeedUpdate), version, flag(bCheckFailed), flag(m_bManualCheck));
        // Only a user who asked is told that there is nothing new or that the check failed; timed
        // checks end in the log alone. The timer is left as it was in both cases.
        if (m_bManualCheck) {
            qInfo().noquote() << prefix(Step::CheckUpdate_EmitNoUpdateSig_True, traceId)
                                     + QStringLiteral(" emit no update signal, because m_bManualCheck is:%1")
                                           .arg(flag(m_bManualCheck));
            emit sigNotifyNoUpdate(traceId, bCheckFailed);
        } else {
            qInfo().noquote() << prefix(Step::CheckUpdate_EmitNoUpdateSig_False, traceId)
                                     + QStringLiteral(" no emit signal, because m_bManualCheck is:%1")
                                           .arg(flag(m_bManualCheck));
        }
    }
    // Cleared after both branches have read it, so one click covers one answer and later timed
    // checks are silent again.
    m_bManualCheck = false;
}

/*
 * Runs the updater process from its single-instance lock to its orderly shutdown. A second
 * instance asks the first to come forward and exits; the first starts logging and services,
 * settles interrupted updates and only then reads its command line. With a complete command line
 * it builds the window, opens the local server through which launchers and other instances reach
 * it, and passes the encrypted order to the caller's handler. The event loop is skipped if the
 * window has already closed, but the shutdown sequence still runs.
 */
#include "UpdaterStartup.h"

#include "Update.h"
#include "UpdaterTools.h"

#include "KiteStyleManager.h"
#include "WindowActivation.h"
#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "cps/CpsInfoStore.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "log/ProgramLogSetup.h"
#include "platform/CrashSignalWriter.h"
#include "platform/KeywordServer.h"
#include "platform/LocalMessage.h"
#include "platform/PlatformPaths.h"
#include "platform/PrivateLocalServer.h"
#include "platform/SessionEndSignals.h"
#include "platform/UserLock.h"
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdFile.h"
#include "sys_info/UniqueDeviceIdPayload.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocale>
#include <QPointer>
#include <QtDebug>

#include <cstdio>

namespace {

// The flag is matched as a whole argument, ignoring case. The other three are case-sensitive
// prefixes whose value follows the colon directly.
const QString kFromMainProgram = QStringLiteral("--from-mainprogram");
const QString kVersionPrefix = QStringLiteral("launcherVersion:");
const QString kTracePrefix = QStringLiteral("traceId:");
const QString kOrderPrefix = QStringLiteral("encryptedUpdateInfo:");

void initUpdaterLogging(const QString &language)
{
    program_log::start(NxSDKTools::appDataLogsDir(), QString::fromLatin1(updater_protocol::kLogKey),
                       LoggerSplitType::SplitSingleFile, language);
}

// Resolves the device id from the stored state and the live fingerprint, and hands it to
// CommonSDKTools even when it is empty. The log gets the raw state if there is no id, otherwise
// just the payload's mode if the state can be parsed.
void fixDeviceId()
{
    const QString state = getUniqueDeviceId();
    const QString udid = resolveDeviceUdidForState(state, collectLiveDeviceFingerprint());
    UniqueDeviceIdPayload payload;
    if (udid.isEmpty())
        qInfo().noquote() << "[launchupdate] unique device id:" << state;
    else if (parseUniqueDeviceIdPayload(state, &payload))
        qInfo().noquote() << "[launchupdate] unique device state loaded mode=" << payload.mode;
    CommonSDKTools::initUdid(udid);
}

// Steps 4 to 9: everything between the application object and the command line.
void startServices(const QString &language)
{
    // Logging comes first so that the later steps can write to the log, and the device id is fixed
    // before the line below that prints it.
    initUpdaterLogging(language);
    NxSDKEventTrackerManager::setEventCacheEnabled(true);
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    cps_info_store::EnsureConfigInitConsistent(PlatformPaths::programDir() + QStringLiteral("/.."));
    fixDeviceId();
    qInfo().noquote() << "[launchupdate] version " << QApplication::applicationVersion() << " language "
                      << language << " udid " << CommonSDKTools::udid();
    CommonSDKTools::installUserIpNetworkWatcher();
}

// Runs before the window is built, so that its widgets are created with the language, font and
// style already set.
void applyLanguage(QApplication &app, const QString &language)
{
    NxSDKLogReportManager::instance().FirstUpload();
    TranslationManager::instance()->init(language, QString());
    app.setProperty("currentLanguage", language);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(language);
    app.setProperty("currentLanguage", language);
    app.setProperty("widgetInspectorLanguage", language);
}

// The order matters: events and logs go out while the tracker and logger still run, the logger
// stops after its last line, and the lock is released at the very end, so no new updater takes
// over while this one is still cleaning up.
void shutDown(Update &window, UserLock &lock)
{
    CommonSDKTools::persistUdid();
    window.closeUpdateServer();
    NxSDKEventTrackerManager::instance().shutdown();
    Logger::instance()->uploadLogsSync(5000);
    // Last of the work: the old folder's removal starts once the events and logs are out.
    window.deleteOldData();
    qInfo() << "Logger shutdown";
    Logger::instance()->shutdown(false);
    NxSDKLogReportManager::instance().ClearResource();
    lock.unlock();
}

// "launcherCallUpdate" shows the running-updater tip, "ACTIVATE" brings the window to the front;
// nothing once the window has gone.
keyword_server::Actions updateServerActions(Update *window)
{
    const QPointer<Update> guardedWindow(window);
    keyword_server::Actions actions;
    actions.tipKeyword = QByteArray(updater_protocol::kLauncherCallUpdate);
    actions.showTip = [guardedWindow] {
        if (guardedWindow)
            guardedWindow->showUpdaterRunningTip();
    };
    actions.activate = [guardedWindow] { kite_components::activateOnRequest(guardedWindow); };
    return actions;
}

} // namespace

// Reads the arguments in any order; if one is repeated, the last wins. "launcherVersion:1.2.0"
// gives version "1.2.0". The trace id is optional. With fewer than two arguments the output
// strings are left untouched; if a required one is missing they may be partly filled, so use them
// only after true.
bool HasUpdaterLaunchArg(int argc, char **argv, QString &version, QString &traceId, QString &encryptedInfo)
{
    if (argc < 3) {
        qCritical() << " HasUpdaterLaunchArg argc < 3";
        return false;
    }
    version.clear();
    traceId.clear();
    encryptedInfo.clear();
    bool fromMainProgram = false;
    bool versionSeen = false;
    bool orderSeen = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        qInfo().noquote() << " HasUpdaterLaunchArg  arg  " << argument;
        if (argument.compare(kFromMainProgram, Qt::CaseInsensitive) == 0) {
            fromMainProgram = true;
        } else if (argument.startsWith(kVersionPrefix)) {
            version = argument.mid(kVersionPrefix.size());
            versionSeen = true;
        } else if (argument.startsWith(kTracePrefix)) {
            traceId = argument.mid(kTracePrefix.size());
        } else if (argument.startsWith(kOrderPrefix)) {
            encryptedInfo = argument.mid(kOrderPrefix.size());
            orderSeen = true;
        }
    }
    // Names just the first one missing. A prefix with nothing after it counts as present, so an
    // empty version or order passes this check.
    const QString missing = !fromMainProgram ? kFromMainProgram
                            : !versionSeen   ? kVersionPrefix
                            : !orderSeen     ? kOrderPrefix
                                             : QString();
    if (!missing.isEmpty()) {
        qCritical().noquote() << "Missing required argument:" << missing;
        return false;
    }
    qInfo().noquote() << "Updater mode - version:" << version << ", traceId:"
                      << (traceId.isEmpty() ? QStringLiteral("none") : traceId);
    return true;
}

// Sends the text to the updater that listens under the shared server name; the result is that of
// the send.
bool ActivateRunningUpdater(const QString &message)
{
    return local_message::send(QString::fromLatin1(updater_protocol::kUpdateServer), message.toUtf8(),
                               updater_protocol::kConnectTimeoutMs);
}

QLocalServer *createUpdateServer(Update *window)
{
    return keyword_server::listen(QString::fromLatin1(updater_protocol::kUpdateServer), updateServerActions(window));
}

// Answers a connection with the same actions as the listening server.
void onUpdateServerMessage(Update *window, QLocalSocket *socket)
{
    keyword_server::read(socket, updateServerActions(window));
}

// The language stored in the uninstall registry wins; without one, the system locale's name is
// used, such as "de_DE".
QString updaterLanguage()
{
    const QString stored = CommonSDKTools::uninstallRegistry().value(QStringLiteral("language")).toString();
    return stored.isEmpty() ? QLocale::system().name() : stored;
}

int runUpdater(int argc, char **argv, const UpdateOrderHandler &handleOrder)
{
    // Before any logging: a second instance writes no log.
    UserLock lock(QString::fromLatin1(updater_protocol::kMutexName));
    // Does not wait. A failed lock without error text means another instance holds it, so that one
    // is activated and this one ends with 0. A failure with error text means the lock itself could
    // not be had, and the start continues.
    if (!lock.tryLock(0) && lock.errorString().isEmpty()) {
        ActivateRunningUpdater(QString::fromLatin1(updater_protocol::kActivate));
        return 0;
    }
    // Without a lock the updater goes on, as it does when the mutex cannot be created; whoever
    // started it, and the log once it is open, learn why.
    const QString lockError = lock.isLocked() ? QString() : QStringLiteral("[launchupdate] no single-instance lock: %1").arg(lock.errorString());
    if (!lockError.isEmpty())
        std::fprintf(stderr, "%s\n", lockError.toLocal8Bit().constData());
    // Silent: the updater writes no "[Crash]" lines.
    const QString logKey = QString::fromLatin1(updater_protocol::kLogKey);
    CrashSignalWriter::install(logKey, program_log::dumpFolder(logKey), false);
    // Qt takes this policy only before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // The end of the session leaves the event loop, so that shutDown below still runs.
    const SessionEndSignals sessionEnd;
    QApplication::setApplicationVersion(veldmark::launcherVersion());
    const QString language = updaterLanguage();
    startServices(language);
    if (!lockError.isEmpty())
        qCritical().noquote() << lockError;
    // Comes after the services so that its results are logged, and before the argument check so
    // that a start without an order still cleans up.
    Update::recoverInterruptedUpdate();

    QString version;
    QString traceId;
    QString encryptedInfo;
    // No window or server exists yet, so a shorter shutdown is enough here. The exit code is 0 in
    // this case too.
    if (!HasUpdaterLaunchArg(argc, argv, version, traceId, encryptedInfo)) {
        CommonSDKTools::persistUdid();
        Logger::instance()->shutdown(true);
        lock.unlock();
        return 0;
    }
    applyLanguage(app, language);

    Update window;
    // The window gets its server before the order is handled, because a failure during the
    // hand-over can reach processFailed, which closes that server before starting the launcher.
    window.setUpdateServer(createUpdateServer(&window));
    window.setCurrentVersion(version);
    window.setTraceId(traceId);
    if (handleOrder)
        handleOrder(window, encryptedInfo);
    int result = 0;
    // A window closed during the hand-over (the old launcher was started again) ends the
    // updater at once.
    // A signal read by an event loop of the start-up, before this one ran, has ended no loop.
    if (!window.hasClosed() && sessionEnd.lastSignal() == 0) {
        window.show();
        result = app.exec();
    }
    // Runs whether or not the event loop was entered, while the window still exists.
    shutDown(window, lock);
    return result;
}

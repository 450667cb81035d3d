#include "LauncherRoad.h"

#include "Background/OpenGLWarmUp.h"
#include "FontDatabaseWarmUp.h"
#include "Content/contenttemplateloader.h"
#include "Content/launcherconfig.h"
#include "Game/Model/gamestatevalues.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/View/gamemenu/launchergamemenu.h"
#include "Game/gamesetting.h"
#include "GameStateSource.h"
#include "LauncherConstants.h"
#include "LauncherServices.h"
#include "LoginStateSource.h"
#include "LogSetup.h"
#include "LogUpload/LogUploadManager.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "Login/loginservicestatesource.h"
#include "MonitorLauncher.h"
#include "NetWork/DownloadStats/DownloadStatsUploader.h"
#include "NetWork/NetworkManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "NxSDKTools/DeviceParams.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"
#include "Setting/NxSDKSetting.h"
#include "SingleInstance.h"
#include "veldmaklauncher.h"

#include "KiteStyleManager.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "cps/CpsInfoStore.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "platform/CrashSignalWriter.h"
#include "platform/SessionEndSignals.h"
#include "platform/UserLock.h"
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdFile.h"
#include "sys_info/UniqueDeviceIdPayload.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QIcon>
#include <QLocalServer>
#include <QNetworkInformation>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(launcher::kApplicationName));
    QCoreApplication::setApplicationVersion(launcher::applicationVersion());
    QCoreApplication::setOrganizationName(QString::fromLatin1(launcher::kOrganizationName));
    QCoreApplication::setOrganizationDomain(launcher::organizationDomain());
}

// The longest wait for the launcher that holds the lock to open its activation server: it
// takes the lock long before, at the start of its own start-up.
constexpr int kLockHolderWaitMs = 10000;
constexpr int kLockRetryPauseMs = 100;

// Start-up cannot go on (no runtime folder, no lock file): one line on standard error, where
// whoever started the launcher sees it, and the same in the log, which is not open yet.
void reportStartFailure(const QString &reason)
{
    const QString line = QStringLiteral("[main] cannot start: %1").arg(reason);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    initLogging(launcher::startupLanguage());
    qCritical().noquote() << line;
    Logger::instance()->shutdown(false);
}

// The lock is held by a live launcher: asks it to come to the front. One still on its way to
// its server is asked again until it answers; one that ends meanwhile leaves the lock to this
// start. True when the lock was taken after all.
bool waitForLockHolder(UserLock &lock, const QString &serverName)
{
    QDeadlineTimer deadline(kLockHolderWaitMs);
    for (;;) {
        if (IsServerRun(serverName))
            return false;
        if (lock.tryLock())
            return true;
        if (!lock.errorString().isEmpty() || deadline.hasExpired())
            return false;
        QThread::msleep(kLockRetryPauseMs);
    }
}

// True when this process may go on as the launcher: no other launcher holds the lock or
// answers on its activation server. The lock stays taken then.
bool becomeTheOnlyLauncher(UserLock &lock)
{
    const QString serverName = QString::fromLatin1(launcher::kApplicationId);
    if (!lock.tryLock()) {
        if (!lock.errorString().isEmpty()) {
            reportStartFailure(lock.errorString());
            return false;
        }
        if (!waitForLockHolder(lock, serverName))
            return false;
    }
    if (IsServerRun(serverName)) {
        lock.unlock();
        return false;
    }
    return true;
}

void initDeviceId()
{
    const QString state = getUniqueDeviceId();
    const UniqueDeviceFingerprint live = collectLiveDeviceFingerprint();
    const QString udid = resolveDeviceUdidForState(state, live);
    if (udid.isEmpty()) {
        qInfo() << "[DeviceId] unique device id:" << state;
    } else {
        UniqueDeviceIdPayload payload;
        if (parseUniqueDeviceIdPayload(state, &payload))
            qInfo() << "[DeviceId] unique device state loaded mode=" << payload.mode;
    }
    CommonSDKTools::initUdid(udid);
}

void initRequestCrypto()
{
    int launchCode = 0;
    if (!initLaunchTovCrypto(&launchCode))
        qCritical() << "[main] launch Tov crypto init failed:" << launchCode;
    int accountCode = 0;
    if (!initAccountTovCrypto(&accountCode))
        qCritical() << "[main] account Tov crypto init failed:" << accountCode;
}

// The rest of the services the main window's views are given, made after the login service in
// this order: the update state machine, the game state over it and the door to it, the
// launch-server client, the settings store, the game menu's dialogs.
void initGameState(LauncherServices &services)
{
    services.machine = UpdateStateMachine::instance();
    services.machine->init();
    const auto values =
        std::make_shared<GameStateValues>(GameSetting::instance(), &services.machine->context(), services.machine);
    services.gameState = values;
    services.gameEvents = values;
    GameStateSource::install(services.gameState);
    NxSDKRequestSourceInfo &client = NxSDKRequestSourceInfo::instance();
    client.SetGameState(services.gameState, services.gameEvents);
    services.requestSource = &client;
    services.settings = NxSDKSetting::instance();
    services.menuDialogs = std::make_shared<LauncherGameMenu>(services);
    GameMenuDialogs::install(services.menuDialogs);
}

// Frees the services in the reverse order of their making: the game menu's dialogs, the
// settings store, the client's hold on the game state, the installed game state, the machine,
// the login service. The machine, the settings store and the login service behind its source
// are the process's own and stay for readers that come late; only the road's references to
// them go.
void freeServices(LauncherServices &services)
{
    GameMenuDialogs::install(nullptr);
    services.menuDialogs.reset();
    services.settings = nullptr;
    if (services.requestSource)
        NxSDKRequestSourceInfo::instance().SetGameState(nullptr, nullptr);
    services.requestSource = nullptr;
    GameStateSource::install(nullptr);
    services.gameEvents.reset();
    services.gameState.reset();
    services.machine = nullptr;
    LoginStateSource::install(nullptr);
    services.login.reset();
}

void reveal(QWidget *window)
{
    if (!window)
        return;
    const QPoint position =
        revealPosition(QGuiApplication::primaryScreen()->availableGeometry(), window->size());
    window->move(position);
    window->setWindowOpacity(1.0);
    qInfo() << "move to pos {" << position.x() << " , " << position.y() << "}";
}

// Numbers the steps for the seam's observers.
class Steps
{
public:
    explicit Steps(const StartupSeam &seam) : m_seam(seam) {}
    void startup(int step) const
    {
        if (m_seam.startupStep)
            m_seam.startupStep(step);
    }
    void shutdown(int step) const
    {
        if (m_seam.shutdownStep)
            m_seam.shutdownStep(step);
    }
    static void call(const std::function<void()> &entry)
    {
        if (entry)
            entry();
    }

private:
    const StartupSeam &m_seam;
};

// The seam with the start-up calls of the services that have joined, where it leaves them empty.
StartupSeam withServiceCalls(StartupSeam seam)
{
    if (!seam.cleanupOldLogs)
        seam.cleanupOldLogs = [] { LogUploadManager::instance()->cleanupOldLogs(); };
    if (!seam.clearLocalResultsOnStartup)
        seam.clearLocalResultsOnStartup = [] { DownloadStatsUploader::clearLocalResultsOnStartup(); };
    return seam;
}

// Start-up steps 9 to 29: everything the main window relies on, in this order.
LauncherServices startServices(const QString &launchSource, const QString &language, const StartupSeam &seam,
                               const Steps &steps)
{
    steps.startup(12);
    initLogging(language);
    steps.startup(13);
    initRequestCrypto();
    // The login service loads its cache on the thread that makes it: the GUI thread, before the
    // event tracker and the network thread exist and could be first to ask for it.
    LauncherServices services;
    services.login = LoginServiceStateSource::registerProcessService();
    steps.startup(14);
    Steps::call(seam.cleanupOldLogs);
    steps.startup(15);
    Steps::call(seam.clearLocalResultsOnStartup);
    steps.startup(16);
    NxSDKLogReportManager::instance().FirstUpload();
    steps.startup(17);
    registerDcAppendParams();
    steps.startup(18);
    TranslationManager::instance()->init(language, QString());
    steps.startup(19);
    logStartupBanner(language);
    steps.startup(20);
    applyStyleLanguage(language);
    steps.startup(21);
    cps_info_store::EnsureConfigInitConsistent(NxSDKTools::installRootDir());
    steps.startup(22);
    QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(launcher::kWindowIcon)));
    steps.startup(23);
    LauncherConfig::instance().loadFromQrc(QString());
    steps.startup(24);
    ContentTemplateLoader::ensureTemplate();
    steps.startup(25);
    GameSetting::instance()->Init();
    steps.startup(26);
    reportAppLifecycleLoadStepSource(1, launchSource);
    steps.startup(27);
    reportAppLifecycleLoadStep(5);
    steps.startup(28);
    NxSDKSetting::instance()->setLanguage(language);
    steps.startup(29);
    initGameState(services);
    return services;
}

// Shutdown steps 2 to 8, after the window has gone: the services stop, and are freed in the
// reverse order of their making, before the lock is given up, so the next launcher starts only
// after this one has flushed its events and logs.
void stopServices(LauncherServices &services, QLocalServer *server, UserLock &lock, const Steps &steps)
{
    steps.shutdown(2);
    CommonSDKTools::persistUdid();
    steps.shutdown(3);
    kite_components::ToastWidget::beginApplicationShutdown();
    steps.shutdown(4);
    NetworkManager::instance()->shutdown();
    steps.shutdown(5);
    // Explicitly here: the tracker's static would otherwise shut down during static destruction,
    // after the application and its threads' event dispatchers are gone.
    NxSDKEventTrackerManager::instance().shutdown();
    steps.shutdown(6);
    Logger::instance()->shutdown(true);
    // The tracker and the last log upload have read the services; they go here, not in static
    // destruction after the application.
    freeServices(services);
    steps.shutdown(7);
    if (server) {
        server->close();
        delete server;
    }
    steps.shutdown(8);
    lock.unlock();
}

} // namespace

QString launchSourceFromArgv(int argc, char *argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << (argv[index] ? QString::fromLocal8Bit(argv[index]) : QString());
    return launcher::launchSourceFromArguments(arguments);
}

void applyStyleLanguage(const QString &language)
{
    NxSDKTools::setUiLanguageSource([] { return kite_components::KiteStyleManager::Instance()->currentLang(); });
    try {
        kite_components::KiteStyleManager::Instance()->SetCurrentLang(language);
    } catch (const std::exception &error) {
        qInfo() << "GET_STYLE_MANAGER->SetCurrentLang exception " << error.what();
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->setProperty("widgetInspectorLanguage", QVariant(language));
}

QPoint revealPosition(const QRect &available, const QSize &window)
{
    // The free area's corner counts: a task bar on the left or top, or a screen that does not
    // start at the origin, would otherwise push the window off centre or off the screen.
    const int x = available.x() + (available.width() - window.width()) / 2;
    const int y = available.y() + (available.height() - window.height()) / 2;
    return QPoint(x, y);
}

int runLauncher(int argc, char *argv[], const StartupSeam &seam)
{
    const Steps steps(seam);
    steps.startup(1);
    const QString launchSource = launchSourceFromArgv(argc, argv);
    steps.startup(2);
    CrashSignalWriter::install(QString::fromLatin1(launcher::kApplicationId), launcher::crashDumpDir());
    steps.startup(3);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    steps.startup(4);
    QApplication app(argc, argv);
    steps.startup(5);
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    steps.startup(6);
    setApplicationIdentity();
    steps.startup(7);
    if (NotifyUpdaterIfRunning())
        return 0;

    steps.startup(8);
    UserLock lock(QString::fromLatin1(launcher::kSingleInstanceMutexName));
    if (!becomeTheOnlyLauncher(lock))
        return 0;
    // From here on the end of the session takes the shutdown road below, as a close does.
    const SessionEndSignals sessionEnd;
    // The language table is read, decrypted and parsed while steps 9 to 17 run; step 18 takes
    // it. It starts first: the driver and the fonts below load tens of megabytes of libraries,
    // and a reading that starts after them loses the race for the cores and for the address
    // space's lock (every page it touches waits while they map) and makes step 18 wait.
    TranslationManager::instance()->prepareInBackground(QString());
    // The main window's background needs the OpenGL driver; it loads while steps 9 to 29 run.
    OpenGLWarmUp openGL;
    // The style step and the window's text need the installed fonts; they are read meanwhile.
    FontDatabaseWarmUp fonts;

    steps.startup(9);
    std::future<bool> monitorStarted = launchMonitorInBackground();
    steps.startup(10);
    initDeviceId();
    steps.startup(11);
    const QString language = launcher::startupLanguage();
    LauncherServices services = startServices(launchSource, language, withServiceCalls(seam), steps);

    steps.startup(30);
    openGL.finish();
    std::optional<VeldmakLauncher> window;
    window.emplace(language, nullptr, std::make_shared<MainWindowViewFactory>(services));
    steps.startup(31);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, []() { kite_components::ToastWidget::beginApplicationShutdown(); });
    steps.startup(32);
    QLocalServer *server = AppWakeup(*window);
    steps.startup(33);
    window->setWindowOpacity(0);
    window->show();
    steps.startup(34);
    reportAppLifecycleLoadStepSource(10, launchSource);
    steps.startup(35);
    qInfo() << " VeldmakLauncher size " << window->size() << " buildversion " << launcher::buildNumber();
    steps.startup(36);
    QPointer<QWidget> shown(&*window);
    QTimer::singleShot(0, [shown]() { reveal(shown); });
    steps.startup(37);
    // A signal read by an event loop of the start-up, before this one ran, has ended no loop.
    const int exitCode = sessionEnd.lastSignal() != 0 ? 0 : QApplication::exec();

    // The monitor's start has long ended by now; it logs before the logger stops.
    monitorStarted.wait();
    steps.shutdown(1);
    window.reset();
    stopServices(services, server, lock, steps);
    steps.shutdown(9);
    return exitCode;
}

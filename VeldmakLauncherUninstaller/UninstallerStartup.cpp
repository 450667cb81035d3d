/*
 * Runs the uninstaller process from crash handling to shutdown. runUninstaller picks the language,
 * claims the single instance and only then has startServices set up logging, translations and
 * event tracking, so a process that loses the claim leaves without starting them. The window is
 * built after these services and destroyed after they are shut down.
 */
#include "UninstallerStartup.h"

#include "VeldmakLauncherUninstaller.h"

#include "InstallerEvents.h"
#include "InstallerLogging.h"
#include "InstallerServices.h"
#include "InstallerSingleInstance.h"
#include "KiteStyleManager.h"
#include "LocalServerMessages.h"
#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "commontool/NxSDKToolsCertificates.h"
#include "log/NxSDKLogReportManager.h"
#include "log/ProgramLogSetup.h"
#include "cps/CpsInfoStore.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "platform/CrashSignalWriter.h"
#include "platform/PlatformPaths.h"
#include "platform/SessionEndSignals.h"
#include "sys_info/MemoryInfo.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocale>
#include <QTimer>
#include <QtDebug>

namespace {

// The style manager gets the language before its signal goes out, so that slots run by the signal
// come after the change. The application property offers the same value to code that only has the
// application object.
void applyLanguage(QApplication &app, const QString &language)
{
    kite_components::KiteStyleManager *style = kite_components::KiteStyleManager::Instance();
    style->SetCurrentLang(language);
    emit style->sigLanguageChanged(language);
    app.setProperty("currentLanguage", language);
    TranslationManager::instance()->init(language, QString());
}

// Steps 8 to 13: everything between the single-instance decision and the window.
void startServices(QApplication &app, const QString &language)
{
    // Logging is set up before the other services, but after uninstallerStartupLanguage has
    // written its messages, because it needs the language chosen there.
    initInstallerLogging(language);
    fixInstallerDeviceId(QStringLiteral("[Uninstall]"));
    NxSDKLogReportManager::instance().FirstUpload();
    applyLanguage(app, language);
    NxSDKTools::loadCaCertificates(QStringLiteral(":/cfg/config"));
    QApplication::setApplicationVersion(veldmark::launcherVersion());
    NxSDKEventTrackerManager::setEventCacheEnabled(true);
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    NxSDKEventTrackerManager::instance();
    registerUninstallerDcAppendParams();
}

} // namespace

// The tests look anywhere in the name, and Chinese is settled first: "zh_HK" and a bare "zh" both
// give "zh_TW", while "C" matches nothing and gives "en_US".
QString uninstallerLanguageForLocale(const QString &localeName)
{
    if (localeName.contains(QLatin1String("zh")))
        return localeName == QLatin1String("zh_CN") ? QStringLiteral("zh_CN") : QStringLiteral("zh_TW");
    if (localeName.contains(QLatin1String("ja")))
        return QStringLiteral("ja_JP");
    if (localeName.contains(QLatin1String("ko")))
        return QStringLiteral("ko_KR");
    return QStringLiteral("en_US");
}

QString uninstallerStartupLanguage()
{
    const QString stored = CommonSDKTools::uninstallRegistry().value(QStringLiteral("language")).toString();
    qInfo().noquote() << "[Uninstall]:main" << "reg lang is:" << stored;
    // A stored value is returned as it stands, without passing through the locale rule, so it need
    // not be one of that rule's results.
    if (!stored.isEmpty())
        return stored;
    qInfo().noquote() << "[Uninstall]:main" << "reg lang is empty;";
    const QString system = QLocale::system().name();
    qInfo().noquote() << "[Uninstall]:main" << "system lang" << system;
    const QString language = uninstallerLanguageForLocale(system);
    qInfo().noquote() << "[Uninstall]:main" << "set lang" << language;
    return language;
}

void registerUninstallerDcAppendParams()
{
    // The memory values are read inside the callback, when it is called, not at registration. It
    // captures nothing, so it depends on no object's lifetime.
    NxSDKEventTrackerManager::instance().registerAppendParamsFunction([](const QString &, QJsonObject &object) {
        object.insert(QStringLiteral("device_ram_gen"), getDeviceRamGeneration());
        object.insert(QStringLiteral("device_ram_frequency"), getDeviceRamFrequency());
    });
}

int runUninstaller(int argc, char **argv, const UninstallerWindowFactory &makeWindow)
{
    const QString logKey = QString::fromLatin1(installer_logging::kLogKey);
    CrashSignalWriter::install(logKey, program_log::dumpFolder(logKey));
    // Qt takes this policy only before the application object exists. PassThrough keeps a
    // fractional scale such as 1.5 instead of rounding it.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    CommonSDKTools::installUserIpNetworkWatcher();
    const QString language = uninstallerStartupLanguage();
    cps_info_store::EnsureConfigInitConsistent(PlatformPaths::programDir());

    InstallerSingleInstance instance(InstallerRole::Uninstaller);
    if (instance.claim() != InstallerSingleInstance::Outcome::Continue)
        return 0;
    // The end of the session leaves the event loop, so that the shutdown steps below still run.
    const SessionEndSignals sessionEnd;
    startServices(app, language);

    std::unique_ptr<VeldmakLauncherUninstaller> window = makeWindow();
    VeldmakLauncherUninstaller *uninstaller = window.get();
    // The callback holds the bare window pointer. That is why the server is shut down below before
    // window.reset() destroys the window.
    QLocalServer *server =
        createLocalServer(uninstaller, InstallerRole::Uninstaller, [uninstaller] { uninstaller->showRunningTip(); });
    // The timer needs a running event loop, so this event is not sent from here when a session-end
    // signal keeps app.exec() from being entered.
    QTimer::singleShot(100, [] { trackInstallerEvent(QStringLiteral("unload_panel"), QStringLiteral("explore")); });
    window->show();
    // A signal read by an event loop of the start-up, before this one ran, has ended no loop.
    const int result = sessionEnd.lastSignal() != 0 ? 0 : app.exec();
    shutDownInstallerServices(server, instance);
    window.reset();
    return result;
}

/*
 * Carries the installer from process start to exit: crash capture and the system gate first, then
 * the application object, the language, the single-instance claim, the services, the window and
 * the event loop. runInstaller drives it all, and the order matters, because some settings only
 * work before the QApplication exists and others only after it. The language resolved early is
 * passed down to the style, the logging, the translations and the font, and is kept in the
 * application's "currentLanguage" property for the window's code. The window comes from a factory,
 * so the road itself knows only a QWidget and its tip.
 */
#include "InstallerStartup.h"

#include "InstallIdentity.h"
#include "Installer.h"
#include "InstallerEvents.h"
#include "InstallerImages.h"
#include "InstallerLogging.h"
#include "InstallerServices.h"
#include "InstallerSingleInstance.h"
#include "KiteStyleManager.h"
#include "LauncherConstants.h"
#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "commontool/NxSDKToolsCertificates.h"
#include "cps/CpsInfoStore.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "installer_core_settings.h"
#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "log/ProgramLogSetup.h"
#include "platform/CrashSignalWriter.h"
#include "platform/SessionEndSignals.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocale>
#include <QMessageBox>
#include <QSysInfo>
#include <QtDebug>

namespace {

// Makes a QApplication of its own, because the gate is decided before runInstaller constructs one
// and a message box needs one. runInstaller returns right afterwards, so two application objects
// never exist together.
void showUnsupportedSystemBox(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("The system is not supported"),
                          QStringLiteral("This program is not compatible with Windows 7.  Please upgrade to "
                                         "Windows 10 or a later version."));
}

void applyLanguageToStyle(const QString &language)
{
    kite_components::KiteStyleManager *style = kite_components::KiteStyleManager::Instance();
    style->SetCurrentLang(language);
    emit style->sigLanguageChanged(language);
}

// Installer::storeChannelInformation reads the backup at the end of an installation to write
// config.ini, and skips that file when there is no backup. A failure here is only logged and does
// not stop the start-up.
void backUpChannelRecord()
{
    CpsInfo info;
    if (!cps_info_store::ReadInjectedCpsInfo(&info)) {
        qInfo() << "[CpsInfoStore] no CPS_INFO injected, skip backup generation";
        return;
    }
    if (!cps_info_store::WriteBackup(info))
        qWarning() << "[CpsInfoStore] write hidden backup failed";
}

// Changes a copy of the current font and sets it for the whole application. When the style has no
// family for the language, the system's family stays and only the size and hinting change.
void applyApplicationFont(QApplication &app, const QString &language)
{
    QFont font = app.font();
    const QString family = kite_components::KiteStyleManager::Instance()->fontFamilyForLang(language, QFont::Normal);
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

void startEventTracking()
{
    NxSDKEventTrackerManager::setEventCacheEnabled(true);
    NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
    NxSDKEventTrackerManager::instance().registerAppendParamsFunction(appendInstallerEventParams);
}

// Builds one string first and prints it with noquote, so the summary stays a single log line
// without added quotation marks or escapes.
void logStartupSummary(const QString &language)
{
    const QString line = QStringLiteral("[InstallerStart]  ") + QStringLiteral(" g_first_install ")
                         + QString::number(firstInstallKeyFlag()) + QStringLiteral(", Udid: ")
                         + CommonSDKTools::launchId() + QStringLiteral(" udid ") + CommonSDKTools::udid()
                         + QStringLiteral(" sysLang ") + QLocale::system().name() + QStringLiteral(", language: ")
                         + language + QStringLiteral(", InstallPathKey: ")
                         + QLatin1String(launcher::kApplicationId) + QStringLiteral(", build version: ")
                         + veldmark::launcherBuildNumber() + QStringLiteral(", DomainUrl: ")
                         + QString::fromStdString(installer_core::settings::launchServerPrimaryUrl())
                         + QStringLiteral(", AppId: ") + QLatin1String(launcher::kAppId)
                         + QStringLiteral(", Env_Name: ") + QLatin1String(launcher::kBuildEnvironment)
                         + QStringLiteral(", Build type: ") + QLatin1String(QLibraryInfo::build());
    qInfo().noquote() << line;
}

// Steps 7 to 22 of the road: everything between the single-instance decision and the window.
void startServices(QApplication &app, int argc, char **argv, const QString &language)
{
    // Logging is set up first, so that the steps below can report what they do.
    initInstallerLogging(language);
    backUpChannelRecord();
    fixInstallerDeviceId(QStringLiteral("[InstallerStart]"));
    NxSDKLogReportManager::instance().FirstUpload();
    CommonSDKTools::installUserIpNetworkWatcher();
    logStartupLanguage(language);
    if (argc > 0)
        qInfo().noquote() << "[InstallerStart] argv[0]:" << QString::fromLocal8Bit(argv[0]);
    InstallerImages::ensureRegistered();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/AppIco.png")));
    TranslationManager::instance()->init(language, QString());
    applyApplicationFont(app, language);
    // The window's code reads this property for the agreement's links, for the language it tracks
    // and for the "language" value written to the uninstall entry.
    app.setProperty("currentLanguage", language);
    qDebug() << "Build type:" << QLibraryInfo::build();
    QApplication::setApplicationVersion(veldmark::launcherVersion());
    NxSDKTools::loadCaCertificates(QStringLiteral("://config/"));
    startEventTracking();
    fixInstallKey();
    logStartupSummary(language);
}

} // namespace

// Example: 5.1 and 6.1 give true, while 6.2 and 10.0 give false. With available false, major and
// minor are not looked at.
bool isUnsupportedVersion(bool available, int major, int minor)
{
    if (!available)
        return false;
    return major < 6 || (major == 6 && minor <= 1);
}

// Looks for "64" in Qt's name of the running system's architecture: "x86_64" and "arm64" pass,
// "i386" is refused.
bool isUnsupportedWindows()
{
    return !QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

QString startupLanguage()
{
    return launcher::startupLanguage();
}

// Logs the stored value beside the resolved one, so that a fallback shows: a stored value that
// differs from the resolved language was not used.
void logStartupLanguage(const QString &language)
{
    const QString stored = CommonSDKTools::uninstallRegistry().value(QStringLiteral("language")).toString();
    qInfo().noquote() << "[installer]:main reg lang is:" << stored << "resolved language:" << language
                      << "system lang:" << QLocale::system().name();
}

// The plain pointer is taken before the unique_ptr is moved away, for the tip's callback. The
// callback does not own the window and may be called only while the widget lives.
InstallerWindow makeInstallerWindow()
{
    auto window = std::make_unique<Installer>();
    Installer *installer = window.get();
    return {std::move(window), [installer] { installer->showRunningTip(); }};
}

int runInstaller(int argc, char **argv, const InstallerWindowFactory &makeWindow)
{
    const QString logKey = QString::fromLatin1(installer_logging::kLogKey);
    // Installed before anything else, so that a crash in the rest of the start-up is covered too.
    CrashSignalWriter::install(logKey, program_log::dumpFolder(logKey));
    if (isUnsupportedWindows()) {
        showUnsupportedSystemBox(argc, argv);
        return 0;
    }
    // Qt accepts the rounding policy only before the application object is constructed.
    // PassThrough keeps a fractional scale such as 1.5 instead of rounding it.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    const QString language = startupLanguage();
    applyLanguageToStyle(language);

    // Claimed before startServices, so a second installer leaves without starting logging,
    // tracking or uploads.
    InstallerSingleInstance instance(InstallerRole::Installer);
    if (instance.claim() != InstallerSingleInstance::Outcome::Continue)
        return 0;
    // The end of the session leaves the event loop, so that the shutdown steps below still run.
    const SessionEndSignals sessionEnd;
    startServices(app, argc, argv, language);

    InstallerWindow window = makeWindow();
    QLocalServer *server = createLocalServer(window.widget.get(), InstallerRole::Installer, window.showRunningTip);
    window.widget->show();
    // A signal read by an event loop of the start-up, before this one ran, has ended no loop.
    const int result = sessionEnd.lastSignal() != 0 ? 0 : app.exec();
    shutDownInstallerServices(server, instance);
    // The widget is destroyed here, while app still exists, because a QWidget must not outlive its
    // QApplication. The server is shut down before that.
    window.widget.reset();
    return result;
}

/*
 * Starts the program log and routes both Qt's messages and the download library's hooks into the
 * launcher. Download log lines are turned into Qt messages, which the installed handler passes to
 * Logger, so both share one path. The other hooks supply translated texts and the part of a URL
 * used for hashing. Logging has to be started before the banner is written, or the banner misses
 * the log.
 */
#include "LogSetup.h"

#include "LauncherConstants.h"
#include "launcher_core_settings.h"

#include "DownloadHooks.h"
#include "commontool/CommonSDKTools.h"
#include "log/Logger.h"
#include "log/ProgramLogSetup.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QUrl>

namespace {

const QString kLogKey = QStringLiteral("MainApp");

} // namespace

void initLogging(const QString &language)
{
    program_log::start(launcher::logsRootDir(), kLogKey, LoggerSplitType::SplitPerProcessDay, language);
    redirectDebugToFile();
}

void redirectDebugToFile()
{
    // The handler is process-wide, so this also catches qDebug and its siblings from other threads
    // and libraries.
    qInstallMessageHandler(&Logger::messageHandler);
    setDownloadLogCallback(downloadLogCallback);
    setDownloadTranslateCallback(downloadTranslateCallback);
    setUrlPathWithoutHostForHashCallback(urlPathForHashCallback);
}

void downloadLogCallback(DownloadLogLevel level, const std::string &text)
{
    const QString line = QString::fromStdString(text);
    switch (level) {
    case DownloadLogLevel::Debug:
        // noquote() keeps the text as it came; a QString would otherwise be written in quotes with
        // its special characters escaped.
        qDebug().noquote() << line;
        break;
    case DownloadLogLevel::Info:
        qInfo().noquote() << line;
        break;
    case DownloadLogLevel::Warning:
        qWarning().noquote() << line;
        break;
    case DownloadLogLevel::Critical:
        qCritical().noquote() << line;
        break;
    default:
        break;
    }
}

std::string downloadTranslateCallback(const char *context, const char *text)
{
    // A null pointer reads as empty text. The hook passes the context first, while translate()
    // takes the key first.
    const QString contextText = QString::fromUtf8(context ? context : "");
    const QString key = QString::fromUtf8(text ? text : "");
    return TranslationManager::instance()->translate(key, contextText).toStdString();
}

std::string urlPathForHashCallback(const std::string &url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
    if (parsed.isValid()) {
        // Host and query are left out, so the same file on two hosts gives the same text: a path
        // "/a%20b" followed by "?x=1" gives "/a b". An invalid URL, or one with no path, comes
        // back unchanged.
        const QString path = parsed.path(QUrl::FullyDecoded);
        if (!path.isEmpty())
            return path.toStdString();
    }
    return url;
}

void logStartupBanner(const QString &language)
{
    // The device id must be set by now; start-up does that in step 10, before logging starts.
    qInfo() << "[VeldmakLauncherStart] Application Version : " << launcher::applicationVersion()
            << ", Udid: " << CommonSDKTools::launchId() << " udid " << CommonSDKTools::udid()
            << ", language: " << language
            << ", InstallPathKey: " << QString::fromLatin1(launcher::kApplicationId)
            << ", build version: " << launcher::buildNumber()
            << ", DomainUrl: " << QString::fromStdString(launcher_core::settings::launchServerPrimaryUrl())
            << ", DomainUrlBackup: " << QString::fromStdString(launcher_core::settings::launchServerBackupUrl())
            << ", AppId: " << QString::fromLatin1(launcher::kAppId)
            << ", Env_Name: " << QString::fromLatin1(launcher::kBuildEnvironment)
            << ", Build type: " << QLibraryInfo::build()
            << ", args: " << QCoreApplication::arguments();
}

#include "InstallerLogging.h"

#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "platform/PlatformPaths.h"

#include <QDir>

namespace installer_logging {

QString logFolder()
{
    return PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/Logs/");
}

} // namespace installer_logging

void initInstallerLogging(const QString &language)
{
    initProgramLogging(installer_logging::logFolder(), QString::fromLatin1(installer_logging::kLogKey), language);
}

void initProgramLogging(const QString &folder, const QString &key, const QString &language)
{
    QDir().mkpath(folder);
    Logger::instance()->initialize(folder, LoggerSplitType::SplitSingleFile, key, true, true);
    NxSDKLogReportManager &reports = NxSDKLogReportManager::instance();
    reports.SetLogBaseDir(folder);
    reports.SetLang(language);
    reports.SetKey(key);
    qInstallMessageHandler(installerMessageHandler);
}

void installerMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Logger::instance()->log(type, message, context);
}

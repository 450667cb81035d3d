// Prints the process-wide identifiers of one program start as a JSON object, the way a
// program would see them: initUdid with the first argument, then again with the second.
#include "commontool/CommonSDKTools.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    CommonSDKTools::initUdid(args.value(1));
    const QString firstLaunchId = CommonSDKTools::launchId();
    CommonSDKTools::initUdid(args.value(2));
    QJsonObject out;
    out.insert(QStringLiteral("udid"), CommonSDKTools::udid());
    out.insert(QStringLiteral("launchId"), firstLaunchId);
    out.insert(QStringLiteral("launchIdAgain"), CommonSDKTools::launchId());
    out.insert(QStringLiteral("session"), CommonSDKTools::dcsession_id());
    out.insert(QStringLiteral("sessionAgain"), CommonSDKTools::dcsession_id());
    out.insert(QStringLiteral("installKey"), CommonSDKTools::installKey());
    out.insert(QStringLiteral("firstInstall"), CommonSDKTools::firstInstallKey());
    out.insert(QStringLiteral("machineGuid"), CommonSDKTools::machineGuid());
    out.insert(QStringLiteral("subPlatform"), CommonSDKTools::SubPlatform());
    out.insert(QStringLiteral("trackId"), CommonSDKTools::TrackId());
    CommonSDKTools::persistUdid();
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

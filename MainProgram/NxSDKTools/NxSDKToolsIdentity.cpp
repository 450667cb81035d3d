// What the build is: its application identifier, whether it talks to a release environment, and
// the application id of its customer-service pages.
#include "NxSDKTools/NxSDKTools.h"

#include "LauncherConstants.h"

#include <QStringList>

namespace {

QString buildEnvironment()
{
    return QString::fromLatin1(launcher::kBuildEnvironment);
}

QString buildChannel()
{
    return QString::fromLatin1(launcher::kChannel);
}

} // namespace

QString NxSDKTools::appBundleId()
{
    static const QString bundleId = QString::fromLatin1(launcher::kBundleId);
    return bundleId;
}

// The list names the exceptions, so an unknown name counts as release: "cn_test", "CN_BETA" and an
// empty text all give true. A new environment that is not a release has to be added here.
bool NxSDKTools::isReleaseEnv(const QString &environment)
{
    static const QStringList notRelease{QStringLiteral("cn_beta"), QStringLiteral("cn_expo"),
                                        QStringLiteral("cn_coop"), QStringLiteral("global_beta"),
                                        QStringLiteral("global_expo")};
    return !notRelease.contains(environment, Qt::CaseSensitive);
}

bool NxSDKTools::isReleaseEnv()
{
    return isReleaseEnv(buildEnvironment());
}

// The channel decides which environment names are looked at. "ZR" with "global_beta" gives "7658",
// but "nx" with "global_beta" gives "7615", because that name belongs to the other branch.
QString NxSDKTools::customerServiceAppId(const QString &channel, const QString &environment)
{
    const auto isChannel = [&channel](const char *name) {
        return channel.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (isChannel("zr")) {
        if (environment == QLatin1String("cn_test") || environment == QLatin1String("cn_beta"))
            return QStringLiteral("7655");
        if (environment == QLatin1String("global_beta"))
            return QStringLiteral("7658");
    } else if (isChannel("nx")) {
        if (environment == QLatin1String("zr_cn_release"))
            return QStringLiteral("7655");
        if (environment == QLatin1String("zr_global_release"))
            return QStringLiteral("7658");
    }
    // Also reached from inside both channel branches when the environment matches none of their
    // names, so no pair is left without an id.
    return QStringLiteral("7615");
}

QString NxSDKTools::customerServiceAppId()
{
    return customerServiceAppId(buildChannel(), buildEnvironment());
}

/*
 * Builds the dialog's default services from the two shared manager instances and a probe of the
 * system's network state.
 */
#include "Setting/updatelogservices.h"

#include "NetWork/LaunchDomainManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

namespace {

std::optional<QNetworkInformation::Reachability> systemReachability()
{
    // Has to run before instance(), which returns null until a backend is loaded.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return std::nullopt;
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return std::nullopt;
    return information->reachability();
}

} // namespace

UpdateLogServices UpdateLogServices::launcherDefaults()
{
    return {&LaunchDomainManager::instance(), &NxCryptoLaunchManager::instance(), systemReachability};
}

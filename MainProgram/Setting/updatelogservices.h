#pragma once

#include <QNetworkInformation>

#include <functional>
#include <optional>

class LaunchDomainManager;
class NxCrypto;

// What the change-log dialog asks its request through: the launch server's addresses, the
// request crypto of the launch-server session, and whether the network is reachable (no value
// when no backend can tell).
struct UpdateLogServices
{
    using ReachabilityProbe = std::function<std::optional<QNetworkInformation::Reachability>()>;

    LaunchDomainManager *domains = nullptr;
    NxCrypto *crypto = nullptr;
    ReachabilityProbe reachability;

    // The launcher's own: LaunchDomainManager::instance, NxCryptoLaunchManager::instance and
    // Qt's network information backend with the reachability feature.
    static UpdateLogServices launcherDefaults();
};

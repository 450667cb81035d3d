#include "nxcrypto/NxCryptoLaunchManager.h"

#include "groundkit_settings.h"
#include "nxcrypto/NxCryptoStoredKey.h"

NxCryptoLaunchManager &NxCryptoLaunchManager::instance()
{
    static NxCryptoLaunchManager manager;
    return manager;
}

NxCryptoLaunchManager::NxCryptoLaunchManager() = default;

NxCryptoLaunchManager::~NxCryptoLaunchManager() = default;

const char *NxCryptoLaunchManager::serviceName() const
{
    return "launch-server";
}

const char *NxCryptoLaunchManager::serverPubKeyB64() const
{
    // Made once per process from the setting; the key of a running client never changes.
    static const std::string key = NxCryptoStoredKey::reveal(groundkit::settings::launchServerPubKey(), serviceName());
    return key.c_str();
}

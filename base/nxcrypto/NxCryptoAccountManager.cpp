#include "nxcrypto/NxCryptoAccountManager.h"

#include "groundkit_settings.h"
#include "nxcrypto/NxCryptoStoredKey.h"

NxCryptoAccountManager &NxCryptoAccountManager::instance()
{
    static NxCryptoAccountManager manager;
    return manager;
}

NxCryptoAccountManager::NxCryptoAccountManager() = default;

NxCryptoAccountManager::~NxCryptoAccountManager() = default;

const char *NxCryptoAccountManager::serviceName() const
{
    return "app";
}

const char *NxCryptoAccountManager::serverPubKeyB64() const
{
    // Made once per process from the setting; the key of a running client never changes.
    static const std::string key = NxCryptoStoredKey::reveal(groundkit::settings::accountServerPubKey(), serviceName());
    return key.c_str();
}

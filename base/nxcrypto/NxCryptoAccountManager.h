#pragma once

#include "nxcrypto/NxCrypto.h"

// The request crypto client of the account service (service name "app").
class GROUNDKIT_EXPORT NxCryptoAccountManager : public NxCrypto
{
public:
    static NxCryptoAccountManager &instance();
    ~NxCryptoAccountManager() override;

    const char *serviceName() const override;
    const char *serverPubKeyB64() const override;

private:
    NxCryptoAccountManager();
};

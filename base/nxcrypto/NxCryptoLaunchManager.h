#pragma once

#include "nxcrypto/NxCrypto.h"

// The request crypto client of the launch server (service name "launch-server").
class GROUNDKIT_EXPORT NxCryptoLaunchManager : public NxCrypto
{
public:
    static NxCryptoLaunchManager &instance();
    ~NxCryptoLaunchManager() override;

    const char *serviceName() const override;
    const char *serverPubKeyB64() const override;

private:
    NxCryptoLaunchManager();
};

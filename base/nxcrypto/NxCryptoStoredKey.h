#pragma once

#include <string>

// The service public keys are stored as settings, either concealed (AES-CBC under the shared
// key pair, Base64) or in plain form. Both forms are accepted.
class NxCryptoStoredKey
{
public:
    // The plain key text ("MFkw..."), or empty (logged once per caller) when the stored text is
    // empty or is neither form.
    static std::string reveal(const std::string &stored, const char *serviceName);
};

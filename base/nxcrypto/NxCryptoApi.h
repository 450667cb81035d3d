#pragma once

// Value-type wrappers over the request crypto core: owned results, optional values that are
// empty on failure, and the core's code in an optional out-parameter.

#include "groundkit_global.h"
#include "nxcrypto/EncryptResult.h"
#include "nxcrypto/NxCryptoCore.h"
#include "nxcrypto/Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nxcrypto {

// Keyed sessions: filed process-wide under their key id; one response each.
GROUNDKIT_EXPORT std::optional<std::string> CreateKeyedSession(const char *serverPubKeyB64, int *code = nullptr);
GROUNDKIT_EXPORT std::optional<EncryptResult> EncryptRequestByKey(const std::string &keyId, const uint8_t *body,
                                                                  uint64_t length, int *code = nullptr);
GROUNDKIT_EXPORT std::optional<std::vector<uint8_t>> DecryptResponseByKey(const std::string &keyId,
                                                                          const std::string &cipherB64,
                                                                          int *code = nullptr);
GROUNDKIT_EXPORT void ReleaseSessionByKey(const std::string &keyId);

GROUNDKIT_EXPORT std::optional<std::string> Sign(const char *serviceName, const char *first, const char *second,
                                                 const uint8_t *body, uint64_t length, const uint8_t *signKey,
                                                 uint64_t signKeyLength, int *code = nullptr);
GROUNDKIT_EXPORT bool VerifySign(const char *serviceName, const char *first, const char *second, const uint8_t *body,
                                 uint64_t length, const uint8_t *signKey, uint64_t signKeyLength,
                                 const std::string &signature, int *code = nullptr);

GROUNDKIT_EXPORT const char *ErrorMessage(int code);

} // namespace nxcrypto

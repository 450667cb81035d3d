#pragma once

// Internals shared by the core's source files; nothing outside base/nxcrypto includes this.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace nxcrypto::core {

constexpr std::size_t kKeyIdCapacity = 128; // 124 Base64 characters in practice, and a zero
constexpr std::size_t kSessionKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kEnvelopeOverhead = kNonceSize + kTagSize;

struct SessionState {
    uint8_t sessionKey[kSessionKeySize];
    char keyId[kKeyIdCapacity];
};

// The process-wide lock around the crypto library and the keyed-session table.
std::mutex &coreLock();
// psa_crypto_init once; false when the library cannot be used.
bool ensureCrypto();

// Under the core lock: agrees a session with the service key. 0 and a new state, or a code
// (NXCRYPTO_ERR_NO_SERVER_PUBKEY for a missing or empty key).
int createState(const char *serverPubKeyB64, SessionState **outState);
// Wipes the key and frees the state; a missing state does nothing.
void destroyState(SessionState *state);
// Under the core lock: the envelope of body under the state's key.
int sealEnvelope(const SessionState &state, const uint8_t *body, std::size_t bodyLen, uint8_t **outCipher,
                 std::size_t *outCipherLen);
// Under the core lock: the plaintext of a Base64 envelope.
int openEnvelope(const SessionState &state, const char *cipherB64, uint8_t **outPlain, std::size_t *outPlainLen);

} // namespace nxcrypto::core

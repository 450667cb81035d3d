#pragma once

// The request crypto core of the services' "Tov" scheme: an ephemeral P-256 key agreed with the
// service's public key gives a SHA-256 session key; bodies travel as AES-256-GCM envelopes
// (12-byte nonce, ciphertext, 16-byte tag) and carry an HMAC-SHA256 signature.
//
// A flat C interface: every buffer or text it hands out comes from malloc and is released by
// the caller with free. Output pointers are cleared before any work, so they are empty after a
// failure. One process-wide lock serialises everything but NxCryptoFreeSession and
// NxCryptoErrorString.

#include "groundkit_global.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NxCryptoSession NxCryptoSession;

typedef enum NxCryptoErrorCode {
    NXCRYPTO_OK = 0,
    NXCRYPTO_ERR_INVALID_PARAM = -1,
    NXCRYPTO_ERR_BAD_SERVER_PUBKEY = -2,
    NXCRYPTO_ERR_BAD_CIPHERTEXT = -3,
    NXCRYPTO_ERR_AUTH_TAG = -4,
    NXCRYPTO_ERR_NO_SERVER_PUBKEY = -5,
    NXCRYPTO_ERR_OUT_OF_MEMORY = -6,
    NXCRYPTO_ERR_INTERNAL = -7,
    NXCRYPTO_ERR_SIGNATURE_MISMATCH = -8,
    NXCRYPTO_ERR_SESSION_NOT_FOUND = -9
} NxCryptoErrorCode;

// A session owned by the caller (free it with NxCryptoFreeSession).
GROUNDKIT_EXPORT int NxCryptoCreateSession(const char *serverPubKeyB64, NxCryptoSession **outSession);
// A session filed in the process-wide table under its key id; the id is returned.
GROUNDKIT_EXPORT int NxCryptoCreateKeyedSession(const char *serverPubKeyB64, char **outKeyId);

GROUNDKIT_EXPORT int NxCryptoEncryptRequest(NxCryptoSession *session, const uint8_t *body, size_t bodyLen,
                                            uint8_t **outCipher, size_t *outCipherLen, char **outKeyId);
GROUNDKIT_EXPORT int NxCryptoEncryptRequestByKey(const char *keyId, const uint8_t *body, size_t bodyLen,
                                                 uint8_t **outCipher, size_t *outCipherLen);

GROUNDKIT_EXPORT int NxCryptoDecryptResponse(NxCryptoSession *session, const char *cipherB64,
                                             uint8_t **outPlain, size_t *outPlainLen);
// Takes the keyed session out of the table and frees it, whatever the outcome: one keyed
// session opens exactly one response.
GROUNDKIT_EXPORT int NxCryptoDecryptResponseByKey(const char *keyId, const char *cipherB64,
                                                  uint8_t **outPlain, size_t *outPlainLen);

// 64 lowercase hex digits of HMAC-SHA256(signKey, service "\n" first "\n" second "\n"
// hex(SHA-256(body))).
GROUNDKIT_EXPORT int NxCryptoSign(const char *serviceName, const char *first, const char *second,
                                  const uint8_t *body, size_t bodyLen, const uint8_t *signKey,
                                  size_t signKeyLen, char **outSignature);
// 0 when signature matches (hex letters in either case), NXCRYPTO_ERR_SIGNATURE_MISMATCH when not.
GROUNDKIT_EXPORT int NxCryptoVerifySign(const char *serviceName, const char *first, const char *second,
                                        const uint8_t *body, size_t bodyLen, const uint8_t *signKey,
                                        size_t signKeyLen, const char *signature);

GROUNDKIT_EXPORT void NxCryptoReleaseSessionByKey(const char *keyId);
// Wipes the session key and frees the handle. Takes no lock: the caller makes sure no other
// thread still uses the handle.
GROUNDKIT_EXPORT void NxCryptoFreeSession(NxCryptoSession *session);

GROUNDKIT_EXPORT const char *NxCryptoErrorString(int code);

#ifdef __cplusplus
}
#endif

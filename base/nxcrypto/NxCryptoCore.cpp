// The C interface of the request crypto core: argument checks, the core lock, and the
// hand-over of results to the caller.
#include "nxcrypto/NxCryptoCore.h"

#include "nxcrypto/NxCryptoSessionState.h"
#include "nxcrypto/NxCryptoSessionTable.h"

#include <psa/crypto.h>

#include <cstdlib>
#include <cstring>

using namespace nxcrypto::core;

// The handle behind the opaque C type. It owns its state until NxCryptoFreeSession; keyed sessions
// have no handle, as the table holds their state directly.
struct NxCryptoSession {
    SessionState *state;
};

namespace nxcrypto::core {

// The local static is built on first use, and C++ makes that thread-safe, so the lock also works
// for calls made during static initialisation.
std::mutex &coreLock()
{
    static std::mutex lock;
    return lock;
}

bool ensureCrypto()
{
    // psa_crypto_init does its work once and is cheap afterwards; it runs under the core lock.
    return psa_crypto_init() == PSA_SUCCESS;
}

} // namespace nxcrypto::core

namespace {

// Gives the caller a malloc'ed copy to release with free. The scan stops at kKeyIdCapacity - 1
// characters, so it cannot run past the id's array, and the terminator is added by hand: an id of
// 5 characters takes 6 bytes. Null when memory runs out.
char *copyKeyId(const char *keyId)
{
    const std::size_t length = strnlen(keyId, kKeyIdCapacity - 1);
    auto *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, keyId, length);
    copy[length] = '\0';
    return copy;
}

// A null body is accepted only as an empty one: (null, 0) passes, (null, 4) does not.
bool validBody(const uint8_t *body, size_t bodyLen)
{
    return body || bodyLen == 0;
}

} // namespace

extern "C" {

int NxCryptoCreateSession(const char *serverPubKeyB64, NxCryptoSession **outSession)
{
    if (!outSession)
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outSession = nullptr;
    std::lock_guard<std::mutex> guard(coreLock());
    SessionState *state = nullptr;
    const int code = createState(serverPubKeyB64, &state);
    if (code != NXCRYPTO_OK)
        return code;
    auto *session = static_cast<NxCryptoSession *>(std::malloc(sizeof(NxCryptoSession)));
    if (!session) {
        // No handle owns the state yet, so it has to be destroyed here or its session key would
        // stay in memory.
        destroyState(state);
        return NXCRYPTO_ERR_OUT_OF_MEMORY;
    }
    session->state = state;
    *outSession = session;
    return NXCRYPTO_OK;
}

int NxCryptoCreateKeyedSession(const char *serverPubKeyB64, char **outKeyId)
{
    if (!outKeyId)
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outKeyId = nullptr;
    std::lock_guard<std::mutex> guard(coreLock());
    SessionState *state = nullptr;
    const int code = createState(serverPubKeyB64, &state);
    if (code != NXCRYPTO_OK)
        return code;
    char *keyId = copyKeyId(state->keyId);
    // The id is copied before the insert, so nothing can fail once the table holds the state. If
    // the copy fails, the insert is not tried; either way the state still belongs to this function
    // and is destroyed below.
    if (!keyId || !SessionTable::instance().insert(state->keyId, state)) {
        std::free(keyId);
        destroyState(state);
        return NXCRYPTO_ERR_OUT_OF_MEMORY;
    }
    *outKeyId = keyId;
    return NXCRYPTO_OK;
}

int NxCryptoEncryptRequest(NxCryptoSession *session, const uint8_t *body, size_t bodyLen, uint8_t **outCipher,
                           size_t *outCipherLen, char **outKeyId)
{
    if (!session || !session->state || !outCipher || !outCipherLen || !outKeyId || !validBody(body, bodyLen))
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outCipher = nullptr;
    *outCipherLen = 0;
    *outKeyId = nullptr;
    std::lock_guard<std::mutex> guard(coreLock());
    // Copied before sealing, so that no step can fail after the envelope exists and a failure
    // never leaves the caller a cipher without its key id.
    char *keyId = copyKeyId(session->state->keyId);
    if (!keyId)
        return NXCRYPTO_ERR_INTERNAL;
    const int code = sealEnvelope(*session->state, body, bodyLen, outCipher, outCipherLen);
    if (code != NXCRYPTO_OK) {
        std::free(keyId);
        return code;
    }
    *outKeyId = keyId;
    return NXCRYPTO_OK;
}

int NxCryptoEncryptRequestByKey(const char *keyId, const uint8_t *body, size_t bodyLen, uint8_t **outCipher,
                                size_t *outCipherLen)
{
    if (!keyId || !outCipher || !outCipherLen || !validBody(body, bodyLen))
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outCipher = nullptr;
    *outCipherLen = 0;
    std::lock_guard<std::mutex> guard(coreLock());
    // find leaves the session in the table, so several requests can be sealed under one key id
    // until a response is opened or the session is released.
    const SessionState *state = SessionTable::instance().find(keyId);
    if (!state)
        return NXCRYPTO_ERR_SESSION_NOT_FOUND;
    return sealEnvelope(*state, body, bodyLen, outCipher, outCipherLen);
}

int NxCryptoDecryptResponse(NxCryptoSession *session, const char *cipherB64, uint8_t **outPlain, size_t *outPlainLen)
{
    if (!session || !session->state || !cipherB64 || !outPlain || !outPlainLen)
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outPlain = nullptr;
    *outPlainLen = 0;
    std::lock_guard<std::mutex> guard(coreLock());
    return openEnvelope(*session->state, cipherB64, outPlain, outPlainLen);
}

int NxCryptoDecryptResponseByKey(const char *keyId, const char *cipherB64, uint8_t **outPlain, size_t *outPlainLen)
{
    if (!keyId || !cipherB64 || !outPlain || !outPlainLen)
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outPlain = nullptr;
    *outPlainLen = 0;
    std::lock_guard<std::mutex> guard(coreLock());
    // take removes the session before the envelope is opened, so a damaged response uses it up
    // too: a second try with the same key id gets NXCRYPTO_ERR_SESSION_NOT_FOUND. From here the
    // state belongs to this function, which destroys it on both outcomes.
    SessionState *state = SessionTable::instance().take(keyId);
    if (!state)
        return NXCRYPTO_ERR_SESSION_NOT_FOUND;
    const int code = openEnvelope(*state, cipherB64, outPlain, outPlainLen);
    destroyState(state);
    return code;
}

// Ends a keyed session whose response will not be opened; without this call or a decrypt, its
// state stays in the table.
void NxCryptoReleaseSessionByKey(const char *keyId)
{
    if (!keyId)
        return;
    std::lock_guard<std::mutex> guard(coreLock());
    destroyState(SessionTable::instance().take(keyId));
}

void NxCryptoFreeSession(NxCryptoSession *session)
{
    if (!session)
        return;
    // The state goes first, because the handle holds the pointer to it. The handle came from
    // malloc and is a plain struct, so free is its match.
    destroyState(session->state);
    std::free(session);
}

// Returns string literals, which the caller must not free, unlike the core's other texts. A code
// outside the enum, such as 5, gives "unknown error", so the result is never null.
const char *NxCryptoErrorString(int code)
{
    switch (code) {
    case NXCRYPTO_OK:
        return "ok";
    case NXCRYPTO_ERR_INVALID_PARAM:
        return "invalid parameter";
    case NXCRYPTO_ERR_BAD_SERVER_PUBKEY:
        return "bad server public key";
    case NXCRYPTO_ERR_BAD_CIPHERTEXT:
        return "bad ciphertext format";
    case NXCRYPTO_ERR_AUTH_TAG:
        return "auth tag mismatch";
    case NXCRYPTO_ERR_NO_SERVER_PUBKEY:
        return "no default server public key configured";
    case NXCRYPTO_ERR_OUT_OF_MEMORY:
        return "out of memory";
    case NXCRYPTO_ERR_INTERNAL:
        return "internal error";
    case NXCRYPTO_ERR_SIGNATURE_MISMATCH:
        return "signature mismatch";
    case NXCRYPTO_ERR_SESSION_NOT_FOUND:
        return "session not found (never created, already consumed, or already released)";
    default:
        return "unknown error";
    }
}

} // extern "C"

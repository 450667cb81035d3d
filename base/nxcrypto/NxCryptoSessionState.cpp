/*
 * Agrees a session key with a service, then seals and opens messages under it. createState reads
 * the service's P-256 point, makes a one-time key pair, publishes its public half as the key id
 * and hashes the ECDH secret into the 32-byte AES key. sealEnvelope and openEnvelope work from
 * that stored key, importing it into PSA for a single AES-GCM call. An envelope is nonce,
 * ciphertext and tag; sealing hands out raw bytes, while opening takes Base64. createState has to
 * come first, as it also runs ensureCrypto. The buffers handed out come from malloc and pass to
 * the caller.
 */
#include "nxcrypto/NxCryptoSessionState.h"

#include "nxcrypto/NxCryptoCore.h"

#include <mbedtls/base64.h>
#include <mbedtls/platform_util.h>
#include <psa/crypto.h>

#include <cstdlib>
#include <cstring>

// Mbed TLS 2.28 is the crypto library here. Its PSA interface differs from 3.x in small ways
// (key ids are plain psa_key_id_t unless owner encoding is on, and HMAC keys still accept the
// sign-message usage flag under its 2.28 name); all of that stays in this file and the signing
// file, and nothing above the C interface sees it.

namespace nxcrypto::core {
namespace {

// DER header of a P-256 SubjectPublicKeyInfo: SEQUENCE, id-ecPublicKey with prime256v1, and a
// BIT STRING of 66 bytes with no unused bits. The uncompressed point (0x04, X, Y) follows.
constexpr uint8_t kSpkiHeader[26] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                     0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                     0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
// One format byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
constexpr std::size_t kPointSize = 65;
// 26 + 65 = 91 bytes, which Base64 turns into 31 groups of four, 124 characters.
constexpr std::size_t kSpkiSize = sizeof(kSpkiHeader) + kPointSize;

// Frees a malloc'ed buffer after overwriting it; used for everything that held key material.
void wipeAndFree(void *buffer, std::size_t size)
{
    if (!buffer)
        return;
    // A plain memset just before free may be dropped by the optimiser; this call is not. The size
    // has to be the full allocated size, or the tail stays readable in the heap.
    mbedtls_platform_zeroize(buffer, size);
    std::free(buffer);
}

// The service's 65-byte point from its Base64 SubjectPublicKeyInfo, or false.
bool decodeServiceKey(const char *text, uint8_t point[kPointSize])
{
    // One byte more than a valid key needs, so a text decoding to 92 bytes still reaches the
    // length test below; a longer one already fails in the decoder for want of room.
    uint8_t spki[kSpkiSize + 1];
    std::size_t length = 0;
    const std::size_t textLength = std::strlen(text);
    if (mbedtls_base64_decode(spki, sizeof(spki), &length, reinterpret_cast<const unsigned char *>(text),
                              textLength) != 0)
        return false;
    // The header is compared as a block instead of being parsed, so a compressed point or another
    // curve is refused here. Whether the point lies on the curve is left to agreeSessionKey.
    if (length != kSpkiSize || std::memcmp(spki, kSpkiHeader, sizeof(kSpkiHeader)) != 0
        || spki[sizeof(kSpkiHeader)] != 0x04)
        return false;
    std::memcpy(point, spki + sizeof(kSpkiHeader), kPointSize);
    return true;
}

// Makes a volatile P-256 pair for ECDH. Without the derive flag psa_raw_key_agreement would refuse
// the key. The caller has to destroy it; PSA_KEY_ID_NULL means that none was made.
psa_key_id_t generateEphemeralKey()
{
    psa_key_attributes_t attributes = PSA_KEY_ATTRIBUTES_INIT;
    psa_set_key_type(&attributes, PSA_KEY_TYPE_ECC_KEY_PAIR(PSA_ECC_FAMILY_SECP_R1));
    psa_set_key_bits(&attributes, 256);
    psa_set_key_usage_flags(&attributes, PSA_KEY_USAGE_DERIVE);
    psa_set_key_algorithm(&attributes, PSA_ALG_ECDH);
    psa_key_id_t key = PSA_KEY_ID_NULL;
    if (psa_generate_key(&attributes, &key) != PSA_SUCCESS)
        return PSA_KEY_ID_NULL;
    return key;
}

// The key id: Base64 of the client's SubjectPublicKeyInfo.
int writeKeyId(psa_key_id_t key, SessionState &state)
{
    uint8_t spki[kSpkiSize];
    std::memcpy(spki, kSpkiHeader, sizeof(kSpkiHeader));
    std::size_t pointLength = 0;
    // PSA exports this kind of public key as the uncompressed point with 0x04 in front, so it fits
    // directly behind the header and gives the layout decodeServiceKey expects of the other side.
    if (psa_export_public_key(key, spki + sizeof(kSpkiHeader), kPointSize, &pointLength) != PSA_SUCCESS
        || pointLength != kPointSize)
        return NXCRYPTO_ERR_INTERNAL;
    std::size_t written = 0;
    // The encoder also wants room for a closing zero: 124 + 1 = 125 of the 128 bytes.
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char *>(state.keyId), kKeyIdCapacity, &written, spki,
                              sizeof(spki))
        != 0)
        return NXCRYPTO_ERR_INTERNAL;
    return NXCRYPTO_OK;
}

// The session key is the SHA-256 of the raw 32-byte ECDH secret and nothing else; the service has
// to hash the same bytes to arrive at the same key.
int agreeSessionKey(psa_key_id_t key, const uint8_t point[kPointSize], SessionState &state)
{
    uint8_t secret[32];
    std::size_t secretLength = 0;
    const psa_status_t status = psa_raw_key_agreement(PSA_ALG_ECDH, key, point, kPointSize, secret,
                                                      sizeof(secret), &secretLength);
    int code = NXCRYPTO_OK;
    // The private key was made here with fitting attributes, so an invalid argument is put down to
    // the peer's point, for instance one that is not on the curve.
    if (status == PSA_ERROR_INVALID_ARGUMENT)
        code = NXCRYPTO_ERR_BAD_SERVER_PUBKEY;
    else if (status != PSA_SUCCESS || secretLength != sizeof(secret))
        code = NXCRYPTO_ERR_INTERNAL;
    std::size_t hashLength = 0;
    if (code == NXCRYPTO_OK
        && (psa_hash_compute(PSA_ALG_SHA_256, secret, sizeof(secret), state.sessionKey, kSessionKeySize,
                             &hashLength)
                != PSA_SUCCESS
            || hashLength != kSessionKeySize))
        code = NXCRYPTO_ERR_INTERNAL;
    // Reached on success and on failure alike, so the raw secret does not stay on the stack.
    mbedtls_platform_zeroize(secret, sizeof(secret));
    return code;
}

// Loads the stored key into a PSA slot with just the usage the caller names. The caller destroys
// the returned key after its one operation; otherwise slots would run out.
psa_key_id_t importSessionKey(const SessionState &state, psa_key_usage_t usage)
{
    psa_key_attributes_t attributes = PSA_KEY_ATTRIBUTES_INIT;
    psa_set_key_type(&attributes, PSA_KEY_TYPE_AES);
    psa_set_key_bits(&attributes, 256);
    psa_set_key_usage_flags(&attributes, usage);
    psa_set_key_algorithm(&attributes, PSA_ALG_GCM);
    psa_key_id_t key = PSA_KEY_ID_NULL;
    if (psa_import_key(&attributes, state.sessionKey, kSessionKeySize, &key) != PSA_SUCCESS)
        return PSA_KEY_ID_NULL;
    return key;
}

// The Base64 envelope decoded into a malloc'ed buffer, or -3.
int decodeEnvelope(const char *text, uint8_t **outBytes, std::size_t *outLength)
{
    const auto *input = reinterpret_cast<const unsigned char *>(text);
    const std::size_t textLength = std::strlen(text);
    std::size_t needed = 0;
    // With no output buffer the decoder merely reports the size it needs, and its "buffer too
    // small" result is the expected one. An empty text leaves needed at 0, which the overhead test
    // turns away.
    const int probe = mbedtls_base64_decode(nullptr, 0, &needed, input, textLength);
    if (probe == MBEDTLS_ERR_BASE64_INVALID_CHARACTER || needed < kEnvelopeOverhead)
        return NXCRYPTO_ERR_BAD_CIPHERTEXT;
    auto *bytes = static_cast<uint8_t *>(std::malloc(needed));
    if (!bytes)
        return NXCRYPTO_ERR_INTERNAL;
    std::size_t length = 0;
    // The minimum of 12 + 16 = 28 bytes is tested again on the real length, because openEnvelope
    // subtracts it from an unsigned value.
    if (mbedtls_base64_decode(bytes, needed, &length, input, textLength) != 0 || length < kEnvelopeOverhead) {
        std::free(bytes);
        return NXCRYPTO_ERR_BAD_CIPHERTEXT;
    }
    *outBytes = bytes;
    *outLength = length;
    return NXCRYPTO_OK;
}

} // namespace

int createState(const char *serverPubKeyB64, SessionState **outState)
{
    *outState = nullptr;
    if (!serverPubKeyB64 || !*serverPubKeyB64)
        return NXCRYPTO_ERR_NO_SERVER_PUBKEY;
    if (!ensureCrypto())
        return NXCRYPTO_ERR_INTERNAL;
    // Zeroed memory, so destroyState can be called on a half-filled state from here on.
    auto *state = static_cast<SessionState *>(std::calloc(1, sizeof(SessionState)));
    if (!state)
        return NXCRYPTO_ERR_INTERNAL;
    uint8_t point[kPointSize];
    // The service key is decoded before a key pair is generated, so a malformed text costs no key
    // generation.
    if (!decodeServiceKey(serverPubKeyB64, point)) {
        destroyState(state);
        return NXCRYPTO_ERR_BAD_SERVER_PUBKEY;
    }
    const psa_key_id_t key = generateEphemeralKey();
    int code = key == PSA_KEY_ID_NULL ? int(NXCRYPTO_ERR_INTERNAL) : writeKeyId(key, *state);
    if (code == NXCRYPTO_OK)
        code = agreeSessionKey(key, point, *state);
    // The private half goes on success too: from here on the session rests on the derived key
    // alone. psa_destroy_key accepts the null id, so the failed-generation path needs no test.
    psa_destroy_key(key);
    if (code != NXCRYPTO_OK) {
        destroyState(state);
        return code;
    }
    *outState = state;
    return NXCRYPTO_OK;
}

void destroyState(SessionState *state)
{
    wipeAndFree(state, sizeof(SessionState));
}

int sealEnvelope(const SessionState &state, const uint8_t *body, std::size_t bodyLen, uint8_t **outCipher,
                 std::size_t *outCipherLen)
{
    // Keeps the addition below from wrapping to a small allocation.
    if (bodyLen > SIZE_MAX - kEnvelopeOverhead)
        return NXCRYPTO_ERR_INTERNAL;
    const std::size_t total = bodyLen + kEnvelopeOverhead;
    auto *envelope = static_cast<uint8_t *>(std::malloc(total));
    if (!envelope)
        return NXCRYPTO_ERR_INTERNAL;
    // GCM must not see the same nonce twice under one key, so each envelope draws 12 fresh random
    // bytes. This is also why sealing the same body twice gives different envelopes.
    int code = psa_generate_random(envelope, kNonceSize) == PSA_SUCCESS ? int(NXCRYPTO_OK) : int(NXCRYPTO_ERR_INTERNAL);
    const psa_key_id_t key = code == NXCRYPTO_OK ? importSessionKey(state, PSA_KEY_USAGE_ENCRYPT) : PSA_KEY_ID_NULL;
    if (key == PSA_KEY_ID_NULL)
        code = NXCRYPTO_ERR_INTERNAL;
    std::size_t written = 0;
    // PSA puts the tag right behind the ciphertext. A 100-byte body gives total = 128: 12 bytes of
    // nonce, then 116 written here. An empty body still makes 28 bytes.
    if (code == NXCRYPTO_OK
        && (psa_aead_encrypt(key, PSA_ALG_GCM, envelope, kNonceSize, nullptr, 0, body, bodyLen,
                             envelope + kNonceSize, total - kNonceSize, &written)
                != PSA_SUCCESS
            || written != bodyLen + kTagSize))
        code = NXCRYPTO_ERR_INTERNAL;
    psa_destroy_key(key);
    if (code != NXCRYPTO_OK) {
        wipeAndFree(envelope, total);
        return code;
    }
    *outCipher = envelope;
    *outCipherLen = total;
    return NXCRYPTO_OK;
}

int openEnvelope(const SessionState &state, const char *cipherB64, uint8_t **outPlain, std::size_t *outPlainLen)
{
    uint8_t *envelope = nullptr;
    std::size_t length = 0;
    int code = decodeEnvelope(cipherB64, &envelope, &length);
    if (code != NXCRYPTO_OK)
        return code;
    // Cannot wrap, since decodeEnvelope refuses less than 28 bytes. A 40-byte envelope leaves 12
    // bytes of plaintext.
    const std::size_t plainLength = length - kEnvelopeOverhead;
    // One byte at least, so that an empty plaintext still comes back as a buffer.
    auto *plain = static_cast<uint8_t *>(std::malloc(plainLength ? plainLength : 1));
    if (!plain) {
        std::free(envelope);
        return plainLength ? NXCRYPTO_ERR_INTERNAL : NXCRYPTO_ERR_OUT_OF_MEMORY;
    }
    const psa_key_id_t key = importSessionKey(state, PSA_KEY_USAGE_DECRYPT);
    std::size_t written = 0;
    // A failed import is an internal error, while a failure of the decryption call itself is
    // reported as a bad tag, such as when the envelope belongs to another session.
    if (key == PSA_KEY_ID_NULL)
        code = NXCRYPTO_ERR_INTERNAL;
    else if (psa_aead_decrypt(key, PSA_ALG_GCM, envelope, kNonceSize, nullptr, 0, envelope + kNonceSize,
                              length - kNonceSize, plain, plainLength, &written)
                 != PSA_SUCCESS
             || written != plainLength)
        code = NXCRYPTO_ERR_AUTH_TAG;
    psa_destroy_key(key);
    std::free(envelope);
    if (code != NXCRYPTO_OK) {
        // The buffer may have received plaintext before the failure, so it is wiped over the same
        // size that was allocated.
        wipeAndFree(plain, plainLength ? plainLength : 1);
        return code;
    }
    *outPlain = plain;
    *outPlainLen = plainLength;
    return NXCRYPTO_OK;
}

} // namespace nxcrypto::core

// Signing and verification of the core: HMAC-SHA256 over the service name, two caller texts and
// the hex SHA-256 of the body, each joined by a line feed.
#include "nxcrypto/NxCryptoCore.h"

#include "nxcrypto/NxCryptoSessionState.h"

#include <mbedtls/platform_util.h>
#include <psa/crypto.h>

#include <cstdlib>
#include <cstring>

using namespace nxcrypto::core;

namespace {

// Two hex digits for each of the 32 bytes of a SHA-256 result.
constexpr std::size_t kSignatureLength = 64;

// Writes two lower-case digits per byte, high half first: 0xa7 becomes "a7". No closing zero is
// added, so out needs 2 * count bytes and the caller ends the text.
void writeHex(const uint8_t *bytes, std::size_t count, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
}

// A null body passes when its length is 0, which is how an empty body is signed. The key must have
// at least one byte.
bool validArguments(const char *service, const char *first, const char *second, const uint8_t *body,
                    size_t bodyLen, const uint8_t *signKey, size_t signKeyLen)
{
    return service && first && second && (body || bodyLen == 0) && signKey && signKeyLen > 0;
}

bool macUpdate(psa_mac_operation_t &operation, const char *text)
{
    return psa_mac_update(&operation, reinterpret_cast<const uint8_t *>(text), std::strlen(text)) == PSA_SUCCESS;
}

// The order and the line feeds are part of the signature, so both sides must build the same text:
// service "app", texts "a" and "b" give "app\na\nb\n" and then the 64 digits of the body hash. The
// && chain stops at the first update that fails.
bool feedMessage(psa_mac_operation_t &operation, const char *service, const char *first, const char *second,
                 const char *bodyHex)
{
    return macUpdate(operation, service) && macUpdate(operation, "\n") && macUpdate(operation, first)
        && macUpdate(operation, "\n") && macUpdate(operation, second) && macUpdate(operation, "\n")
        && macUpdate(operation, bodyHex);
}

// Under the core lock: writes 64 hex digits and a zero into out (65 bytes).
int computeSignature(const char *service, const char *first, const char *second, const uint8_t *body,
                     size_t bodyLen, const uint8_t *signKey, size_t signKeyLen, char *out)
{
    if (!ensureCrypto())
        return NXCRYPTO_ERR_INTERNAL;
    uint8_t digest[32];
    std::size_t digestLength = 0;
    static const uint8_t empty = 0;
    // A null body is swapped for a valid address, so the hash call gets a usable pointer even
    // though it reads 0 bytes.
    if (psa_hash_compute(PSA_ALG_SHA_256, body ? body : &empty, bodyLen, digest, sizeof(digest), &digestLength)
            != PSA_SUCCESS
        || digestLength != sizeof(digest))
        return NXCRYPTO_ERR_INTERNAL;
    // Zero-filled one byte longer than the digits, because macUpdate measures the text with
    // strlen.
    char bodyHex[kSignatureLength + 1] = {};
    writeHex(digest, sizeof(digest), bodyHex);

    psa_key_attributes_t attributes = PSA_KEY_ATTRIBUTES_INIT;
    psa_set_key_type(&attributes, PSA_KEY_TYPE_HMAC);
    psa_set_key_usage_flags(&attributes, PSA_KEY_USAGE_SIGN_MESSAGE);
    psa_set_key_algorithm(&attributes, PSA_ALG_HMAC(PSA_ALG_SHA_256));
    psa_key_id_t key = PSA_KEY_ID_NULL;
    // No key size is set in the attributes, so PSA takes it from signKeyLen.
    if (psa_import_key(&attributes, signKey, signKeyLen, &key) != PSA_SUCCESS)
        return NXCRYPTO_ERR_INTERNAL;
    psa_mac_operation_t operation = PSA_MAC_OPERATION_INIT;
    uint8_t mac[32];
    std::size_t macLength = 0;
    // The steps must run in this order, and && skips the rest after a failure.
    const bool ok = psa_mac_sign_setup(&operation, key, PSA_ALG_HMAC(PSA_ALG_SHA_256)) == PSA_SUCCESS
        && feedMessage(operation, service, first, second, bodyHex)
        && psa_mac_sign_finish(&operation, mac, sizeof(mac), &macLength) == PSA_SUCCESS
        && macLength == sizeof(mac);
    // Releases the operation if the chain stopped halfway; after a finished one it has nothing to
    // do. It comes before the key it was set up with is destroyed.
    psa_mac_abort(&operation);
    psa_destroy_key(key);
    if (!ok)
        return NXCRYPTO_ERR_INTERNAL;
    writeHex(mac, sizeof(mac), out);
    out[kSignatureLength] = '\0';
    mbedtls_platform_zeroize(mac, sizeof(mac));
    return NXCRYPTO_OK;
}

// Runs over all 64 characters whatever they hold; the 0x20 bit makes hex letters match in
// either case.
bool sameSignature(const char *expected, const char *given)
{
    // Looks at 65 characters at most, so an overlong text is refused without reading to its end,
    // and a short one before the loop could run past its zero.
    if (strnlen(given, kSignatureLength + 1) != kSignatureLength)
        return false;
    // Differences are collected with OR and there is no early exit, so the time taken does not
    // tell how many leading characters matched.
    unsigned difference = 0;
    for (std::size_t i = 0; i < kSignatureLength; ++i)
        difference |= unsigned(uint8_t(expected[i]) | 0x20) ^ unsigned(uint8_t(given[i]) | 0x20);
    return difference == 0;
}

} // namespace

extern "C" {

int NxCryptoSign(const char *serviceName, const char *first, const char *second, const uint8_t *body, size_t bodyLen,
                 const uint8_t *signKey, size_t signKeyLen, char **outSignature)
{
    if (!outSignature || !validArguments(serviceName, first, second, body, bodyLen, signKey, signKeyLen))
        return NXCRYPTO_ERR_INVALID_PARAM;
    *outSignature = nullptr;
    // computeSignature relies on this lock, both for ensureCrypto and for its PSA calls. It is
    // held until return.
    std::lock_guard<std::mutex> guard(coreLock());
    auto *signature = static_cast<char *>(std::malloc(kSignatureLength + 1));
    if (!signature)
        return NXCRYPTO_ERR_OUT_OF_MEMORY;
    const int code = computeSignature(serviceName, first, second, body, bodyLen, signKey, signKeyLen, signature);
    // The caller's pointer is still null here, so a failed call leaves nothing to free.
    if (code != NXCRYPTO_OK) {
        std::free(signature);
        return code;
    }
    *outSignature = signature;
    return NXCRYPTO_OK;
}

// Computes the signature afresh and compares it with the given one. A well-formed call with a
// wrong signature returns the mismatch code, which keeps it apart from bad arguments and library
// failures.
int NxCryptoVerifySign(const char *serviceName, const char *first, const char *second, const uint8_t *body,
                       size_t bodyLen, const uint8_t *signKey, size_t signKeyLen, const char *signature)
{
    if (!signature || !validArguments(serviceName, first, second, body, bodyLen, signKey, signKeyLen))
        return NXCRYPTO_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(coreLock());
    char expected[kSignatureLength + 1] = {};
    int code = computeSignature(serviceName, first, second, body, bodyLen, signKey, signKeyLen, expected);
    if (code == NXCRYPTO_OK && !sameSignature(expected, signature))
        code = NXCRYPTO_ERR_SIGNATURE_MISMATCH;
    // The expected text is a valid signature for this message, so it is not left on the stack
    // after a mismatch.
    mbedtls_platform_zeroize(expected, sizeof(expected));
    return code;
}

} // extern "C"

/*
 * Forwards each call to the C core and turns its raw results into owned C++ values. Functions that
 * produce data pass in null pointers, then give the code and buffer to convert::takeBytes or
 * takeText, which copy the data, free the buffer and report the code. The keyed functions are tied
 * together by the key id: create returns it, encrypt and decrypt look the session up by it, and
 * decrypt or release ends the session.
 */
#include "nxcrypto/NxCryptoApi.h"

#include "nxcrypto/NxCryptoConvert.h"

namespace nxcrypto {

std::optional<std::string> CreateKeyedSession(const char *serverPubKeyB64, int *code)
{
    char *keyId = nullptr;
    const int result = NxCryptoCreateKeyedSession(serverPubKeyB64, &keyId);
    return convert::takeText(result, keyId, code);
}

std::optional<EncryptResult> EncryptRequestByKey(const std::string &keyId, const uint8_t *body, uint64_t length,
                                                 int *code)
{
    // Must start as null: on a parameter error, such as a null body with length 4, the core
    // returns before writing the outputs, and takeBytes still frees this pointer.
    uint8_t *cipher = nullptr;
    std::size_t cipherLength = 0;
    const int result = NxCryptoEncryptRequestByKey(keyId.c_str(), body, std::size_t(length), &cipher, &cipherLength);
    std::optional<std::vector<uint8_t>> bytes = convert::takeBytes(result, cipher, cipherLength, code);
    if (!bytes)
        return std::nullopt;
    return EncryptResult{std::move(*bytes), keyId};
}

std::optional<std::vector<uint8_t>> DecryptResponseByKey(const std::string &keyId, const std::string &cipherB64,
                                                         int *code)
{
    uint8_t *plain = nullptr;
    std::size_t plainLength = 0;
    const int result = NxCryptoDecryptResponseByKey(keyId.c_str(), cipherB64.c_str(), &plain, &plainLength);
    return convert::takeBytes(result, plain, plainLength, code);
}

void ReleaseSessionByKey(const std::string &keyId)
{
    NxCryptoReleaseSessionByKey(keyId.c_str());
}

std::optional<std::string> Sign(const char *serviceName, const char *first, const char *second, const uint8_t *body,
                                uint64_t length, const uint8_t *signKey, uint64_t signKeyLength, int *code)
{
    char *signature = nullptr;
    const int result = NxCryptoSign(serviceName, first, second, body, std::size_t(length), signKey,
                                    std::size_t(signKeyLength), &signature);
    return convert::takeText(result, signature, code);
}

// False covers both a mismatch and a call that could not be carried out; only the code tells them
// apart, with NXCRYPTO_ERR_SIGNATURE_MISMATCH for the former.
bool VerifySign(const char *serviceName, const char *first, const char *second, const uint8_t *body, uint64_t length,
                const uint8_t *signKey, uint64_t signKeyLength, const std::string &signature, int *code)
{
    const int result = NxCryptoVerifySign(serviceName, first, second, body, std::size_t(length), signKey,
                                          std::size_t(signKeyLength), signature.c_str());
    convert::setCode(code, result);
    return result == NXCRYPTO_OK;
}

const char *ErrorMessage(int code)
{
    return NxCryptoErrorString(code);
}

} // namespace nxcrypto

#pragma once

#include "groundkit_global.h"
#include "nxcrypto/EncryptResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The client of one protected service: one session made on first use and kept until the process
// ends (every request carries the same key id), and the HMAC sign key. Subclasses name the
// service and its public key. Safe to use from several threads; requests are serialised by the
// client's own mutex, which is always taken before the core's lock.
//
// No operation throws: each reports a code of NxCryptoErrorCode through the optional code
// out-parameter and an empty result (or false).
class GROUNDKIT_EXPORT NxCrypto
{
public:
    virtual ~NxCrypto();
    virtual const char *serviceName() const = 0;
    // The service's P-256 public key, Base64 of its SubjectPublicKeyInfo; empty when unknown.
    virtual const char *serverPubKeyB64() const = 0;

    NxCrypto(const NxCrypto &) = delete;
    NxCrypto &operator=(const NxCrypto &) = delete;

    bool Init(int *code = nullptr);
    bool IsReady() const;

    std::optional<nxcrypto::EncryptResult> EncryptRequest(const uint8_t *body, uint64_t length, int *code = nullptr);
    std::optional<std::vector<uint8_t>> DecryptResponse(const std::string &cipherB64, int *code = nullptr);

    void SetSignKey(const uint8_t *key, uint64_t length);
    void SetSignKey(const std::string &key);

    // With the stored sign key.
    std::optional<std::string> Sign(const char *first, const char *second, const uint8_t *body, uint64_t length,
                                    int *code = nullptr) const;
    bool VerifySign(const char *first, const char *second, const uint8_t *body, uint64_t length,
                    const std::string &signature, int *code = nullptr) const;
    // With a sign key given here; no lock, no session needed.
    std::optional<std::string> Sign(const char *first, const char *second, const uint8_t *body, uint64_t length,
                                    const uint8_t *signKey, uint64_t signKeyLength, int *code = nullptr) const;
    bool VerifySign(const char *first, const char *second, const uint8_t *body, uint64_t length,
                    const uint8_t *signKey, uint64_t signKeyLength, const std::string &signature,
                    int *code = nullptr) const;

    static const char *ErrorMessage(int code);

protected:
    NxCrypto();

private:
    struct Private;

    bool EnsureSessionLocked(int *code);
    bool CopySignKey(std::vector<uint8_t> &key, int *code) const;

    Private *m_d;
};

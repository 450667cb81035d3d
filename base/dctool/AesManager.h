#pragma once

#include "groundkit_global.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/types.h>

// AES-CBC with PKCS#7 padding over OpenSSL's EVP interface, keyed by a Base64 key text and a
// Base64 IV text. Other programs of the suite and the services decrypt what this produces, so
// the cipher, the padding and the Base64 forms must stay exactly as they are.
//
// Every operation except the raw-key encrypt throws std::runtime_error with a fixed text on
// failure. The object never changes after construction, and each call uses a cipher context of
// its own, so one instance may serve several threads at once.
class GROUNDKIT_EXPORT AesManager
{
public:
    // The suite's shared key pair: Base64 key text, a comma, Base64 IV text (a build setting).
    static const std::string OPENAPI;

    AesManager(const std::string &keyBase64, const std::string &ivBase64);

    // Plaintext in, Base64 (one line, no line breaks) of the ciphertext out.
    std::string encrypt(const std::string &plaintext) const;
    std::string encrypt(const std::vector<unsigned char> &plaintext) const;
    // Plaintext in, raw ciphertext out.
    std::vector<unsigned char> encryptEx(const std::vector<unsigned char> &plaintext) const;
    std::vector<unsigned char> encryptEx(const std::string &plaintext) const;
    // Base64 text or raw bytes of a ciphertext in, plaintext out.
    std::vector<unsigned char> decrypt(const std::string &base64Ciphertext) const;
    std::vector<unsigned char> decrypt(const std::vector<unsigned char> &ciphertext) const;

    // AES-128-CBC with the key and IV given here (16 raw bytes each); this object's own key and
    // IV play no part. Never throws: logs a warning and returns an empty array on failure.
    QByteArray encrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv) const;

private:
    const EVP_CIPHER *getCipher() const;

    std::vector<unsigned char> m_key;
    std::vector<unsigned char> m_iv;
};

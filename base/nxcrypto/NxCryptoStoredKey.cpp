/*
 * Turns a stored setting into the service's plain key text. It tries decryption first and accepts
 * the result if it looks like a key, then falls back to the stored text itself; a failed
 * decryption is therefore no error yet, just an empty string.
 */
#include "nxcrypto/NxCryptoStoredKey.h"

#include "dctool/AesManager.h"

#include <QDebug>

#include <stdexcept>

namespace {

// Tests the first four characters and no more; the full check comes when a session is created.
bool looksLikeKey(const std::string &text)
{
    return text.size() > 3 && text.compare(0, 4, "MFkw") == 0;
}

std::string decryptWithSharedPair(const std::string &stored)
{
    const std::string &pair = AesManager::OPENAPI;
    // Splits at the first comma; later commas stay in the second part.
    const auto comma = pair.find(',');
    if (comma == std::string::npos)
        return {};
    try {
        const AesManager aes(pair.substr(0, comma), pair.substr(comma + 1));
        const std::vector<unsigned char> plain = aes.decrypt(stored);
        return std::string(plain.begin(), plain.end());
    } catch (const std::runtime_error &) {
        return {};
    }
}

} // namespace

std::string NxCryptoStoredKey::reveal(const std::string &stored, const char *serviceName)
{
    if (stored.empty()) {
        qWarning().noquote() << "[NxCrypto] no public key configured for service" << serviceName
                             << "- its requests cannot be protected";
        return {};
    }
    const std::string plain = decryptWithSharedPair(stored);
    if (looksLikeKey(plain))
        return plain;
    if (looksLikeKey(stored))
        return stored;
    qWarning().noquote() << "[NxCrypto] the configured public key of service" << serviceName << "is not usable";
    return {};
}

/*
 * Seals request bodies, opens responses and signs data for one service over a session that all
 * calls of a client share. Init, or else the first encrypt or decrypt call, goes through
 * EnsureSessionLocked, which makes the session from the service's public key; later calls reuse
 * it. The mutex in Private guards the session, the server key and the sign key. Signing needs no
 * session: with the stored key it copies that key under the mutex and computes after letting go of
 * it.
 */
#include "nxcrypto/NxCrypto.h"

#include "nxcrypto/NxCryptoApi.h"
#include "nxcrypto/NxCryptoConvert.h"

#include <mutex>
#include <new>

using nxcrypto::convert::setCode;

struct NxCrypto::Private {
    std::mutex mutex;
    // Empty until a creation succeeds; from then on it is not replaced, so the key id stays the
    // same.
    std::optional<nxcrypto::Session> session;
    // Filled by Init only. While it is empty, EnsureSessionLocked asks serverPubKeyB64() instead.
    std::string serverKey;
    // Empty means that no sign key is set, which CopySignKey reports as
    // NXCRYPTO_ERR_INVALID_PARAM.
    std::vector<uint8_t> signKey;
};

namespace {

bool isEmptyText(const char *text)
{
    return !text || !*text;
}

} // namespace

// The nothrow form leaves m_d null when memory runs out, so the public methods that use m_d test
// it before they touch the mutex.
NxCrypto::NxCrypto()
    : m_d(new (std::nothrow) Private)
{
}

NxCrypto::~NxCrypto()
{
    delete m_d;
}

bool NxCrypto::Init(int *code)
{
    if (!m_d) {
        setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
        return false;
    }
    // Asked for before the lock is taken, so the subclass's code runs here without the mutex held.
    const char *key = serverPubKeyB64();
    if (isEmptyText(key)) {
        setCode(code, NXCRYPTO_ERR_INVALID_PARAM);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_d->mutex);
    if (m_d->session) {
        setCode(code, NXCRYPTO_OK);
        return true;
    }
    try {
        // The copy stays when the session cannot be made, so a later encrypt or decrypt call tries
        // again with the same key.
        m_d->serverKey = key;
    } catch (const std::bad_alloc &) {
        setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
        return false;
    }
    return EnsureSessionLocked(code);
}

// The caller holds the mutex and has checked m_d. Locking again here would deadlock, as std::mutex
// is not recursive. A failed attempt leaves the session empty, so the next call starts over.
bool NxCrypto::EnsureSessionLocked(int *code)
{
    if (m_d->session) {
        setCode(code, NXCRYPTO_OK);
        return true;
    }
    // Without a key from Init the virtual runs under the mutex, so an override must not call this
    // client's locking methods.
    const char *key = m_d->serverKey.empty() ? serverPubKeyB64() : m_d->serverKey.c_str();
    if (isEmptyText(key)) {
        setCode(code, NXCRYPTO_ERR_INVALID_PARAM);
        return false;
    }
    std::optional<nxcrypto::Session> session = nxcrypto::Session::Create(key, code);
    if (!session)
        return false;
    m_d->session = std::move(session);
    return true;
}

bool NxCrypto::IsReady() const
{
    if (!m_d)
        return false;
    std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->session.has_value();
}

std::optional<nxcrypto::EncryptResult> NxCrypto::EncryptRequest(const uint8_t *body, uint64_t length, int *code)
{
    if (!m_d) {
        setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
        return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(m_d->mutex);
    if (!EnsureSessionLocked(code))
        return std::nullopt;
    return m_d->session->EncryptRequest(body, length, code);
}

std::optional<std::vector<uint8_t>> NxCrypto::DecryptResponse(const std::string &cipherB64, int *code)
{
    if (!m_d) {
        setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
        return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(m_d->mutex);
    if (!EnsureSessionLocked(code))
        return std::nullopt;
    return m_d->session->DecryptResponse(cipherB64, code);
}

void NxCrypto::SetSignKey(const uint8_t *key, uint64_t length)
{
    if (!m_d)
        return;
    std::lock_guard<std::mutex> guard(m_d->mutex);
    if (!key || length == 0) {
        m_d->signKey.clear();
        return;
    }
    try {
        m_d->signKey.assign(key, key + length);
    } catch (const std::bad_alloc &) {
        // A failed copy leaves no key at all, so later signing with the stored key fails instead
        // of going on with the previous one.
        m_d->signKey.clear();
    }
}

void NxCrypto::SetSignKey(const std::string &key)
{
    SetSignKey(reinterpret_cast<const uint8_t *>(key.data()), key.size());
}

// Hands out a copy so that the HMAC runs outside the mutex and a SetSignKey on another thread
// cannot change the bytes in use. On success the code is left alone; the signing call that follows
// sets it.
bool NxCrypto::CopySignKey(std::vector<uint8_t> &key, int *code) const
{
    if (!m_d) {
        setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_d->mutex);
        try {
            key = m_d->signKey;
        } catch (const std::bad_alloc &) {
            setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
            return false;
        }
    }
    if (key.empty()) {
        setCode(code, NXCRYPTO_ERR_INVALID_PARAM);
        return false;
    }
    return true;
}

std::optional<std::string> NxCrypto::Sign(const char *first, const char *second, const uint8_t *body,
                                          uint64_t length, int *code) const
{
    std::vector<uint8_t> key;
    if (!CopySignKey(key, code))
        return std::nullopt;
    return Sign(first, second, body, length, key.data(), key.size(), code);
}

bool NxCrypto::VerifySign(const char *first, const char *second, const uint8_t *body, uint64_t length,
                          const std::string &signature, int *code) const
{
    std::vector<uint8_t> key;
    if (!CopySignKey(key, code))
        return false;
    return VerifySign(first, second, body, length, key.data(), key.size(), signature, code);
}

std::optional<std::string> NxCrypto::Sign(const char *first, const char *second, const uint8_t *body,
                                          uint64_t length, const uint8_t *signKey, uint64_t signKeyLength,
                                          int *code) const
{
    return nxcrypto::Sign(serviceName(), first, second, body, length, signKey, signKeyLength, code);
}

bool NxCrypto::VerifySign(const char *first, const char *second, const uint8_t *body, uint64_t length,
                          const uint8_t *signKey, uint64_t signKeyLength, const std::string &signature,
                          int *code) const
{
    return nxcrypto::VerifySign(serviceName(), first, second, body, length, signKey, signKeyLength, signature, code);
}

const char *NxCrypto::ErrorMessage(int code)
{
    return nxcrypto::ErrorMessage(code);
}

/*
 * Wraps the C session interface in a move-only owner. Create turns a handle into a Session, moves
 * pass the handle on and leave null behind, and Reset is the one place where an owned handle is
 * freed. Results travel through the convert helpers, which turn the returned buffers and codes
 * into optionals.
 */
#include "nxcrypto/Session.h"

#include "nxcrypto/NxCryptoConvert.h"
#include "nxcrypto/NxCryptoCore.h"

#include <cstdlib>
#include <utility>

namespace nxcrypto {

using convert::setCode;

std::optional<Session> Session::Create(const char *serverPubKeyB64, int *code)
{
    NxCryptoSession *handle = nullptr;
    const int result = NxCryptoCreateSession(serverPubKeyB64, &handle);
    setCode(code, result);
    if (result != NXCRYPTO_OK) {
        NxCryptoFreeSession(handle);
        return std::nullopt;
    }
    if (!handle) {
        setCode(code, NXCRYPTO_ERR_INTERNAL);
        return std::nullopt;
    }
    return Session(handle);
}

Session::Session(NxCryptoSession *handle)
    : m_handle(handle)
{
}

Session::Session(Session &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

Session &Session::operator=(Session &&other) noexcept
{
    // Without this test a self-assignment would free the session it is meant to keep.
    if (this != &other) {
        Reset();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

Session::~Session()
{
    Reset();
}

void Session::Reset()
{
    // The member is cleared before the free, so a second Reset passes null and not a freed
    // pointer.
    NxCryptoFreeSession(std::exchange(m_handle, nullptr));
}

std::optional<EncryptResult> Session::EncryptRequest(const uint8_t *body, uint64_t length, int *code)
{
    uint8_t *cipher = nullptr;
    std::size_t cipherLength = 0;
    char *keyId = nullptr;
    const int result = m_handle ? NxCryptoEncryptRequest(m_handle, body, std::size_t(length), &cipher, &cipherLength, &keyId)
                                : int(NXCRYPTO_ERR_INVALID_PARAM);
    int step = result;
    std::optional<std::string> id = convert::takeText(result, keyId, &step);
    // Both buffers go through the helpers even when the first step failed. If the id is missing,
    // step carries that failure on in place of result, so the bytes are not taken as a success.
    std::optional<std::vector<uint8_t>> bytes = convert::takeBytes(id ? result : step, cipher, cipherLength, &step);
    setCode(code, step);
    if (!id || !bytes)
        return std::nullopt;
    return EncryptResult{std::move(*bytes), std::move(*id)};
}

std::optional<std::vector<uint8_t>> Session::DecryptResponse(const std::string &cipherB64, int *code)
{
    uint8_t *plain = nullptr;
    std::size_t plainLength = 0;
    const int result = m_handle ? NxCryptoDecryptResponse(m_handle, cipherB64.c_str(), &plain, &plainLength)
                                : int(NXCRYPTO_ERR_INVALID_PARAM);
    return convert::takeBytes(result, plain, plainLength, code);
}

} // namespace nxcrypto

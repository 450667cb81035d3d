#pragma once

#include "groundkit_global.h"
#include "nxcrypto/EncryptResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NxCryptoSession;

namespace nxcrypto {

// Owns one core session; move-only. The session key is wiped when the session goes. A
// moved-from Session fails its operations with -1 ("invalid parameter").
class GROUNDKIT_EXPORT Session
{
public:
    static std::optional<Session> Create(const char *serverPubKeyB64, int *code = nullptr);

    Session(Session &&other) noexcept;
    Session &operator=(Session &&other) noexcept;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session();

    std::optional<EncryptResult> EncryptRequest(const uint8_t *body, uint64_t length, int *code = nullptr);
    std::optional<std::vector<uint8_t>> DecryptResponse(const std::string &cipherB64, int *code = nullptr);

private:
    explicit Session(NxCryptoSession *handle);
    void Reset();

    NxCryptoSession *m_handle = nullptr;
};

} // namespace nxcrypto

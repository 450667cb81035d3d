#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nxcrypto {

// A sealed request: the envelope (12-byte nonce, AES-256-GCM ciphertext, 16-byte tag) and the
// key id the service needs to derive the same session key.
struct EncryptResult {
    std::vector<uint8_t> cipher;
    std::string keyId;
};

} // namespace nxcrypto

#pragma once

#include "PipeProtocol.h"

#include <array>
#include <string_view>
#include <vector>

namespace pipelink {

// A received frame: a view into the message it was decoded from.
struct DecodedFrame
{
    uint16_t type = 0;
    uint32_t flags = 0;
    uint64_t requestId = 0;
    uint64_t sequence = 0;
    const uint8_t *payload = nullptr;
    uint32_t payloadLength = 0;
};

struct HandshakeRequest
{
    uint16_t role = 0;
    uint16_t protocolVersion = 0;
    std::array<uint8_t, kNonceSize> clientNonce{};
    std::array<uint8_t, kAppIdSize> appId{};
};

// The frame codec: a 48-byte little-endian header ("VMRC", version, type, flags, payload
// length, request id, sequence, 16 reserved bytes) and the payload. Every field is read and
// written byte by byte, never through the host's own layout.
class PipeFrame
{
public:
    // The frame bytes, or false when the payload is too long or a length comes without bytes.
    static bool encode(uint16_t type, uint64_t requestId, uint64_t sequence,
                       const uint8_t *payload, uint32_t length, std::vector<uint8_t> *out);

    // Checks in a fixed order: size, magic, version, flags, length, reserved bytes.
    static FrameDecodeResult decode(const uint8_t *data, size_t size, DecodedFrame *out);

    static bool readHandshake(const uint8_t *payload, uint32_t length, HandshakeRequest *out);
    static std::array<uint8_t, kHandshakeSize> buildHandshakeAck(
        uint16_t status, uint16_t protocolVersion, const std::array<uint8_t, kNonceSize> &first,
        const std::array<uint8_t, kNonceSize> &second);

    // The first failing rule of the handshake; appId is the configured identifier (a value
    // that is not exactly 16 bytes never matches).
    static HandshakeStatus handshakeStatus(const uint8_t *payload, uint32_t length,
                                           std::string_view appId);

    static void putU16(uint8_t *at, uint16_t value);
    static void putU32(uint8_t *at, uint32_t value);
    static void putU64(uint8_t *at, uint64_t value);
    static uint16_t getU16(const uint8_t *at);
    static uint32_t getU32(const uint8_t *at);
    static uint64_t getU64(const uint8_t *at);
};

} // namespace pipelink

#pragma once

#include <cstddef>
#include <cstdint>

// The wire vocabulary of the game pipe, shared by the codec, the session and the tests.
namespace pipelink {

constexpr size_t kFrameHeaderSize = 48;
constexpr size_t kMaxMessageSize = 65536;
constexpr uint32_t kMaxPayloadLength = 65488; // 0xFFD0: header and payload fit one message
constexpr uint16_t kFrameVersion = 1;
constexpr uint16_t kProtocolVersion = 1;
constexpr uint16_t kClientRole = 1;
constexpr size_t kHandshakeSize = 36;
constexpr size_t kNonceSize = 16;
constexpr size_t kAppIdSize = 16;
constexpr uint32_t kRestartAlreadyPending = 1;

enum class PipeMessageType : uint16_t {
    Handshake = 1,
    HandshakeAck = 2,
    Ping = 3,
    Pong = 4,
    RestartRequest = 5,
    RestartAccepted = 6,
    RestartRejected = 7,
    Error = 8,
};

enum class FrameDecodeResult : int {
    Ok = 0,
    BadMagic = 1,
    Truncated = 2,
    BadVersion = 3,
    BadFlags = 4,
    BadReserved = 5,
    BadLength = 6,
};

enum class HandshakeStatus : uint16_t {
    Ok = 0,
    BadPayload = 1,
    BadRole = 2,
    BadVersion = 3,
    BadApp = 4,
};

enum class PipeErrorCode : uint32_t {
    BadFrame = 1,
    BadSequence = 2,
    NotAuthenticated = 3,
    UnknownType = 4,
};

} // namespace pipelink

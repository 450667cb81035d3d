/*
 * Converts pipe messages to bytes and back. encode writes header and payload into one buffer;
 * decode accepts a message only if it holds exactly one such frame, then hands out a view of it.
 * The handshake methods work on payloads: readHandshake splits one up, handshakeStatus judges it
 * and buildHandshakeAck lays out the answer. Numbers pass through the put and get helpers, which
 * do no bounds checks, so the space must be known to be there before they are called.
 */
#include "PipeFrame.h"

#include <cstring>

namespace pipelink {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'M', 'R', 'C'};

} // namespace

void PipeFrame::putU16(uint8_t *at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PipeFrame::putU32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void PipeFrame::putU64(uint8_t *at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint16_t PipeFrame::getU16(const uint8_t *at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

// Starts at the highest byte and shifts each lower one in: 2C 01 00 00 gives 0, 0, 1 and then
// 0x12C, which is 300.
uint32_t PipeFrame::getU32(const uint8_t *at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

uint64_t PipeFrame::getU64(const uint8_t *at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

bool PipeFrame::encode(uint16_t type, uint64_t requestId, uint64_t sequence,
                       const uint8_t *payload, uint32_t length, std::vector<uint8_t> *out)
{
    if (!out || length > kMaxPayloadLength || (length != 0 && !payload))
        return false;
    // Zero filling sets the flags at 8 to 11 and the reserved bytes from 32, which decode insists
    // are zero. It also replaces the old contents, so payload must not point into *out.
    out->assign(kFrameHeaderSize + length, 0);
    uint8_t *h = out->data();
    std::memcpy(h, kMagic, 4);
    putU16(h + 4, kFrameVersion);
    putU16(h + 6, type);
    putU32(h + 12, length);
    putU64(h + 16, requestId);
    putU64(h + 24, sequence);
    if (length != 0)
        std::memcpy(h + kFrameHeaderSize, payload, length);
    return true;
}

FrameDecodeResult PipeFrame::decode(const uint8_t *data, size_t size, DecodedFrame *out)
{
    if (!data || size < kFrameHeaderSize)
        return FrameDecodeResult::Truncated;
    if (std::memcmp(data, kMagic, 4) != 0)
        return FrameDecodeResult::BadMagic;
    if (getU16(data + 4) != kFrameVersion)
        return FrameDecodeResult::BadVersion;
    const uint32_t flags = getU32(data + 8);
    if (flags != 0)
        return FrameDecodeResult::BadFlags;
    const uint32_t length = getU32(data + 12);
    // The size must match exactly, so trailing bytes are refused as well as missing ones: with
    // length 10 only a 58-byte message passes.
    if (length > kMaxPayloadLength || size != kFrameHeaderSize + length)
        return FrameDecodeResult::BadLength;
    for (size_t i = 32; i < kFrameHeaderSize; ++i) {
        if (data[i] != 0)
            return FrameDecodeResult::BadReserved;
    }
    // A null out means validation only. The payload pointer borrows from data, so the message must
    // outlive the frame; on failure *out keeps its old values.
    if (out) {
        out->type = getU16(data + 6);
        out->flags = flags;
        out->requestId = getU64(data + 16);
        out->sequence = getU64(data + 24);
        out->payload = data + kFrameHeaderSize;
        out->payloadLength = length;
    }
    return FrameDecodeResult::Ok;
}

bool PipeFrame::readHandshake(const uint8_t *payload, uint32_t length, HandshakeRequest *out)
{
    if (!payload || length != kHandshakeSize || !out)
        return false;
    out->role = getU16(payload);
    out->protocolVersion = getU16(payload + 2);
    std::memcpy(out->clientNonce.data(), payload + 4, kNonceSize);
    std::memcpy(out->appId.data(), payload + 20, kAppIdSize);
    return true;
}

std::array<uint8_t, kHandshakeSize> PipeFrame::buildHandshakeAck(
    uint16_t status, uint16_t protocolVersion, const std::array<uint8_t, kNonceSize> &first,
    const std::array<uint8_t, kNonceSize> &second)
{
    // The status sits where a request has its role, and the two nonces follow from byte 4 in the
    // order the caller gives.
    std::array<uint8_t, kHandshakeSize> ack{};
    putU16(ack.data(), status);
    putU16(ack.data() + 2, protocolVersion);
    std::memcpy(ack.data() + 4, first.data(), kNonceSize);
    std::memcpy(ack.data() + 4 + kNonceSize, second.data(), kNonceSize);
    return ack;
}

HandshakeStatus PipeFrame::handshakeStatus(const uint8_t *payload, uint32_t length,
                                           std::string_view appId)
{
    HandshakeRequest request;
    if (!readHandshake(payload, length, &request))
        return HandshakeStatus::BadPayload;
    if (request.role != kClientRole)
        return HandshakeStatus::BadRole;
    if (request.protocolVersion != kProtocolVersion)
        return HandshakeStatus::BadVersion;
    // The size test comes first because memcmp reads kAppIdSize bytes from appId, which a shorter
    // value does not have.
    if (appId.size() != kAppIdSize
        || std::memcmp(request.appId.data(), appId.data(), kAppIdSize) != 0)
        return HandshakeStatus::BadApp;
    return HandshakeStatus::Ok;
}

} // namespace pipelink

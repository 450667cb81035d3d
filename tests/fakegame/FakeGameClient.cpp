/*
 * Turns one text line into one action on a pipe connection and returns a one-line text reply, so a
 * script can drive the client's side of the protocol, well-formed or deliberately wrong. command()
 * splits the line and picks a handler. The sending handlers build raw bytes and pass them to
 * sendMessage(), and receive() reads one message back and prints it as words. The descriptor and
 * the next sequence number are shared between commands, so connect has to come before anything
 * that sends or receives. Frames are assembled here byte by byte, which lets a caller choose
 * types, sequences and lengths freely.
 */
#include "FakeGameClient.h"

#include "PipeAddress.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::vector<std::string> split(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Empty data becomes "-", so a reply keeps the same number of words whether or not there is a
// payload. fromHex() reads "-" back as no bytes.
std::string toHex(const uint8_t *data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 15]);
    }
    return text.empty() ? "-" : text;
}

std::vector<uint8_t> fromHex(const std::string &text)
{
    std::vector<uint8_t> bytes;
    if (text == "-")
        return bytes;
    // A digit left over at the end is dropped: "abc" gives the single byte ab.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Lowest byte first, whatever the host's byte order: 0x1234 in 2 bytes is appended as 34 12.
void appendLittle(std::vector<uint8_t> *out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(uint8_t((value >> (8 * i)) & 0xff));
}

uint64_t readLittle(const uint8_t *at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

} // namespace

FakeGameClient::FakeGameClient(std::u16string pipeName)
    : m_pipeName(std::move(pipeName))
{
}

FakeGameClient::~FakeGameClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// False tells the caller to stop, and only "quit" gives it; errors are reported in the reply text
// and still return true. "raw" with a wrong number of words falls through to "unknown-command".
bool FakeGameClient::command(const std::string &line, std::string *reply)
{
    const std::vector<std::string> args = split(line);
    if (args.empty()) {
        *reply = "empty";
        return true;
    }
    const std::string &verb = args[0];
    if (verb == "quit") {
        *reply = "bye";
        return false;
    }
    if (verb == "connect")
        *reply = connect();
    else if (verb == "handshake")
        *reply = handshake(args);
    else if (verb == "frame")
        *reply = frame(args);
    else if (verb == "raw" && args.size() == 2)
        *reply = sendMessage(fromHex(args[1]));
    else if (verb == "big")
        *reply = big(args);
    else if (verb == "recv")
        *reply = receive(args.size() > 1 ? std::stoi(args[1]) : 5000);
    else if (verb == "pingbench")
        *reply = pingBench(args);
    else if (verb == "close") {
        if (m_fd >= 0)
            ::close(m_fd);
        // With -1 the destructor does not close the descriptor a second time, and later sends and
        // receives answer "not-connected".
        m_fd = -1;
        *reply = "ok";
    } else {
        *reply = "unknown-command";
    }
    return true;
}

std::string FakeGameClient::connect()
{
    m_fd = pipelink::PipeAddress::connectTo(m_pipeName);
    // Numbering starts afresh with each connection, so the first "+" after a connect is 1.
    m_nextSequence = 1;
    if (m_fd < 0)
        return "error " + std::to_string(errno);
    return "connected";
}

// "+" takes the next number. An explicit number also moves the counter: after "9" the next "+"
// gives 10. The number is used up even if the send then fails.
uint64_t FakeGameClient::sequenceArg(const std::string &text)
{
    const uint64_t sequence = text == "+" ? m_nextSequence : std::stoull(text);
    m_nextSequence = sequence + 1;
    return sequence;
}

// Offsets: magic at 0, a constant 1 at 4, type at 6, four zero bytes at 8, payload length at 12,
// request id at 16, sequence at 24. These fill 32 bytes and the resize pads with zeros to 48.
// receive() reads the same offsets.
std::vector<uint8_t> FakeGameClient::header(uint16_t type, uint64_t requestId, uint64_t sequence,
                                            uint32_t payloadLength) const
{
    std::vector<uint8_t> out = {'V', 'M', 'R', 'C'};
    appendLittle(&out, 1, 2);
    appendLittle(&out, type, 2);
    appendLittle(&out, 0, 4);
    appendLittle(&out, payloadLength, 4);
    appendLittle(&out, requestId, 8);
    appendLittle(&out, sequence, 8);
    out.resize(48, 0);
    return out;
}

std::vector<uint8_t> FakeGameClient::handshakePayload(const std::string &appId, uint16_t role,
                                                      uint16_t version) const
{
    std::vector<uint8_t> payload;
    appendLittle(&payload, role, 2);
    appendLittle(&payload, version, 2);
    for (int i = 0; i < 16; ++i)
        payload.push_back(uint8_t(0xa0 + i));
    // The id takes exactly 16 bytes, zero-padded if shorter and cut if longer, which makes the
    // payload 2 + 2 + 16 + 16 = 36 bytes.
    for (size_t i = 0; i < 16; ++i)
        payload.push_back(i < appId.size() ? uint8_t(appId[i]) : 0);
    return payload;
}

// handshake <requestId> <appId> [role] [version] [payloadLength]
std::string FakeGameClient::handshake(const std::vector<std::string> &args)
{
    if (args.size() < 3)
        return "usage";
    const uint16_t role = args.size() > 3 ? uint16_t(std::stoul(args[3])) : 1;
    const uint16_t version = args.size() > 4 ? uint16_t(std::stoul(args[4])) : 1;
    std::vector<uint8_t> payload = handshakePayload(args[2], role, version);
    // Done before the header is built, so the declared length matches the altered payload: 35 cuts
    // the last byte of the id, 40 adds four zeros.
    if (args.size() > 5)
        payload.resize(std::stoul(args[5]), 0);
    std::vector<uint8_t> bytes = header(1, std::stoull(args[1]), sequenceArg("+"), uint32_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return sendMessage(bytes);
}

// frame <type> <requestId> <sequence|+> [payloadHex]
std::string FakeGameClient::frame(const std::vector<std::string> &args)
{
    if (args.size() < 4)
        return "usage";
    const std::vector<uint8_t> payload = args.size() > 4 ? fromHex(args[4]) : std::vector<uint8_t>();
    std::vector<uint8_t> bytes = header(uint16_t(std::stoul(args[1])), std::stoull(args[2]),
                                        sequenceArg(args[3]), uint32_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return sendMessage(bytes);
}

// big <messageSize> <type> <sequence|+>: a header that declares the rest as its payload.
std::string FakeGameClient::big(const std::vector<std::string> &args)
{
    if (args.size() < 4)
        return "usage";
    const size_t size = std::stoul(args[1]);
    std::vector<uint8_t> bytes = header(uint16_t(std::stoul(args[2])), 7, sequenceArg(args[3]),
                                        uint32_t(size - 48));
    // Keeps the 48 header bytes and fills the rest: size 1000 declares and carries 952 bytes of
    // 0x5a.
    bytes.resize(size, 0x5a);
    return sendMessage(bytes);
}

std::string FakeGameClient::sendMessage(const std::vector<uint8_t> &bytes)
{
    if (m_fd < 0)
        return "not-connected";
    // MSG_NOSIGNAL makes a send to a closed peer fail with an errno for the reply, where SIGPIPE
    // would end the process.
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0)
        return "send-error " + std::to_string(errno);
    return n == ssize_t(bytes.size()) ? "sent" : "short";
}

std::string FakeGameClient::receive(int timeoutMs)
{
    if (m_fd < 0)
        return "not-connected";
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0)
        return "timeout";
    std::vector<uint8_t> buffer(70000);
    // One recv is taken as one whole message; pieces are not joined. An end of stream and a
    // receive error both read as "closed".
    const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    if (n <= 0)
        return "closed";
    const uint8_t *m = buffer.data();
    // The size test comes first, so the header fields are read only when all 48 bytes arrived. The
    // declared length must equal what follows the header; otherwise the whole message is shown in
    // hex.
    if (n < 48 || std::memcmp(m, "VMRC", 4) != 0 || readLittle(m + 12, 4) != uint64_t(n - 48))
        return "invalid " + toHex(m, size_t(n));
    return "frame " + std::to_string(readLittle(m + 6, 2)) + " " + std::to_string(readLittle(m + 16, 8))
           + " " + std::to_string(readLittle(m + 24, 8)) + " " + toHex(m + 48, size_t(n - 48));
}

// pingbench <count> <appId>: connects, shakes hands and times <count> ping round trips.
std::string FakeGameClient::pingBench(const std::vector<std::string> &args)
{
    if (args.size() < 3)
        return "usage";
    const long count = std::stol(args[1]);
    if (connect() != "connected")
        return "error connect";
    // The reply must start with type 2, request id 1, sequence 1 and two zero payload bytes; rfind
    // at position 0 is a prefix test.
    if (handshake({"handshake", "1", args[2]}) != "sent" || receive(5000).rfind("frame 2 1 1 0000", 0) != 0)
        return "error handshake";
    std::vector<long long> times;
    times.reserve(size_t(count));
    std::vector<uint8_t> answer(256);
    for (long i = 0; i < count; ++i) {
        // The handshake used number 1, so ping i carries i + 2 as both request id and sequence. It
        // is built before the clock starts, to keep that work out of the measured time.
        const std::vector<uint8_t> ping = header(3, uint64_t(i) + 2, sequenceArg("+"), 0);
        const auto begin = std::chrono::steady_clock::now();
        // The answer has to be a bare 48-byte header of type 4. This recv has no time-out, unlike
        // receive().
        if (::send(m_fd, ping.data(), ping.size(), MSG_NOSIGNAL) != ssize_t(ping.size())
            || ::recv(m_fd, answer.data(), answer.size(), 0) != 48 || readLittle(answer.data() + 6, 2) != 4)
            return "error ping " + std::to_string(i);
        times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - begin).count());
    }
    // The percentiles are picked by index from the sorted times: with 1000 pings, entry 500 is the
    // median and entry 990 the p99.
    std::sort(times.begin(), times.end());
    return "bench median_ns=" + std::to_string(times[times.size() / 2])
           + " p99_ns=" + std::to_string(times[times.size() * 99 / 100]);
}

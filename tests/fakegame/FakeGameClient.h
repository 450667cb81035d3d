#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The client side of the game pipe, written apart from the server's codec so the tests check
// one implementation against another. Commands arrive as lines, each answered by one line.
class FakeGameClient
{
public:
    explicit FakeGameClient(std::u16string pipeName);
    ~FakeGameClient();
    FakeGameClient(const FakeGameClient &) = delete;
    FakeGameClient &operator=(const FakeGameClient &) = delete;

    // Runs one command line; false for "quit".
    bool command(const std::string &line, std::string *reply);

private:
    std::string connect();
    std::string handshake(const std::vector<std::string> &args);
    std::string frame(const std::vector<std::string> &args);
    std::string big(const std::vector<std::string> &args);
    std::string receive(int timeoutMs);
    std::string pingBench(const std::vector<std::string> &args);
    std::string sendMessage(const std::vector<uint8_t> &bytes);
    uint64_t sequenceArg(const std::string &text);
    std::vector<uint8_t> header(uint16_t type, uint64_t requestId, uint64_t sequence,
                                uint32_t payloadLength) const;
    std::vector<uint8_t> handshakePayload(const std::string &appId, uint16_t role,
                                          uint16_t version) const;

    std::u16string m_pipeName;
    int m_fd = -1;
    uint64_t m_nextSequence = 1;
};

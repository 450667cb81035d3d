#pragma once

#include "PipeFrame.h"
#include "PipeProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pipelink {

class PipelinkServer;

// One client connection after its peer check: reads the client's frames one message at a
// time, judges each (size, magic, header, sequence, authentication, type), answers, and hands
// restart requests to the host. Runs on the worker thread, the only reader of the socket.
class PipeSession
{
public:
    PipeSession(PipelinkServer &server, int connFd);
    PipeSession(const PipeSession &) = delete;
    PipeSession &operator=(const PipeSession &) = delete;

    // True when a handshake succeeded during the session.
    bool run();

    // The configured application identifier, or empty (and one log line in the process's
    // life) when the setting is not exactly 16 ASCII characters.
    static std::string applicationId();

private:
    enum class Read { Message, Stopped, Failed };

    Read readMessage();
    void refuseExtraClients();
    bool judge();
    bool handshake(const DecodedFrame &frame);
    bool restartRequest(const DecodedFrame &frame);
    bool send(PipeMessageType type, uint64_t requestId, const uint8_t *payload, uint32_t length);
    bool sendError(PipeErrorCode code, uint64_t requestId);

    PipelinkServer &m_server;
    int m_fd;
    uint64_t m_expectedSequence = 1;
    bool m_authenticated = false;
    std::vector<uint8_t> m_message;
};

} // namespace pipelink

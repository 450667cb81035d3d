/*
 * Serves one connected client from its first frame to its last. run() clears what the server still
 * holds from the client before, then alternates between readMessage(), which waits for one packet,
 * and judge(), which checks it and answers; a false from judge() or any result but a message ends
 * the loop, and the caller closes the socket. Authentication is kept twice: m_authenticated here
 * steers the judging on the worker thread, while the server's copy, under its lock, is the one
 * other threads look at. Answers go out under that same lock, so frames from the session and from
 * the host share one outgoing sequence.
 */
#include "PipeSession.h"

#include "PipeLog.h"
#include "PipelinkServer.h"
#include "SecureRandom.h"
#include "Win32Error.h"
#include "pipelink_settings.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pipelink {
namespace {

bool isPrintableAscii(const std::string &text)
{
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it
        // is unsigned they exceed 0x7e. Multi-byte UTF-8 is refused either way.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

} // namespace

PipeSession::PipeSession(PipelinkServer &server, int connFd)
    : m_server(server)
    , m_fd(connFd)
{
}

std::string PipeSession::applicationId()
{
    static std::atomic<bool> reported{false};
    const std::string id = pipelink::settings::pipe_app_id();
    if (id.size() == kAppIdSize && isPrintableAscii(id))
        return id;
    // exchange() returns the old value, so one caller alone sees false and logs, even if several
    // threads find the bad setting together.
    if (!reported.exchange(true))
        PipeLog::write("application identifier is not configured; every handshake is refused");
    return {};
}

bool PipeSession::run()
{
    bool everAuthenticated = false;
    {
        // The server record outlives its sessions. Outgoing numbers start at 1 again for each
        // connection, just as m_expectedSequence does for incoming ones.
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        m_server.m_authenticated = false;
        m_server.m_restartPending = false;
        m_server.m_pendingRequestId = 0;
        m_server.m_outgoingSequence = 1;
    }
    while (!m_server.stopSignalled()) {
        if (readMessage() != Read::Message)
            break;
        const bool goOn = judge();
        // Noted before goOn is looked at, so a session that authenticated reports true however it
        // ends; PipeWorker::serve() then takes no further client.
        everAuthenticated = everAuthenticated || m_authenticated;
        if (!goOn)
            break;
    }
    return everAuthenticated;
}

void PipeSession::refuseExtraClients()
{
    // The pipe has a single instance: while a client is served, others are turned away.
    for (;;) {
        // The listening socket is non-blocking, so an emptied queue fails with EAGAIN and ends the
        // loop. Clients left after another failure make the next poll() report the socket again.
        const int fd = ::accept4(m_server.m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        ::close(fd);
    }
}

PipeSession::Read PipeSession::readMessage()
{
    // Back to full size for each read, because the previous message shrank the buffer to its own
    // length.
    m_message.assign(kMaxMessageSize, 0);
    for (;;) {
        pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_server.m_stopFd, POLLIN, 0},
                         {m_server.m_listenFd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            PipeLog::write("read failed", Win32Error::fromErrno(errno));
            return Read::Failed;
        }
        // The stop event is looked at before the client's data, so a frame that arrives together
        // with a stop stays unread.
        if (fds[1].revents & POLLIN)
            return Read::Stopped;
        if (fds[2].revents & POLLIN)
            refuseExtraClients();
        if (fds[0].revents & POLLNVAL) {
            PipeLog::write("read failed", Win32Error::InvalidHandle);
            return Read::Failed;
        }
        // A hang-up or error also goes on to recvmsg(), which can still deliver a queued packet or
        // else tells how the connection ended.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        iovec io{m_message.data(), m_message.size()};
        msghdr header {};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        // A wake-up that turns out to have no data must lead back to poll(), where the stop event
        // is watched, and not block here.
        const ssize_t n = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            if (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN)
                PipeLog::write("client disconnected");
            else
                PipeLog::write("read failed", Win32Error::fromErrno(errno));
            return Read::Failed;
        }
        // Zero means that the peer has closed; an empty packet looks the same and ends the session
        // too.
        if (n == 0) {
            PipeLog::write("client disconnected");
            return Read::Failed;
        }
        // The socket keeps packet boundaries, so one receive is one frame. A packet above 65536
        // bytes has lost its tail by now and cannot be judged.
        if (header.msg_flags & MSG_TRUNC) {
            PipeLog::write("frame exceeds 64KiB");
            return Read::Failed;
        }
        m_message.resize(size_t(n));
        return Read::Message;
    }
}

bool PipeSession::send(PipeMessageType type, uint64_t requestId, const uint8_t *payload,
                       uint32_t length)
{
    // The lock is not recursive: code that already holds it, as restartRequest() does for a
    // rejection, must call writeFrameLocked() directly.
    std::lock_guard<std::mutex> guard(m_server.m_lock);
    return m_server.writeFrameLocked(type, requestId, payload, length);
}

bool PipeSession::sendError(PipeErrorCode code, uint64_t requestId)
{
    uint8_t payload[4];
    PipeFrame::putU32(payload, uint32_t(code));
    send(PipeMessageType::Error, requestId, payload, sizeof payload);
    return false; // an Error frame always ends the connection, written or not
}

bool PipeSession::judge()
{
    DecodedFrame frame;
    const FrameDecodeResult decoded = PipeFrame::decode(m_message.data(), m_message.size(), &frame);
    // These two results end the connection without an answer; the other decoding failures are
    // answered with a BadFrame error first.
    if (decoded == FrameDecodeResult::BadMagic || decoded == FrameDecodeResult::Truncated) {
        PipeLog::write("rejected frame");
        return false;
    }
    if (decoded != FrameDecodeResult::Ok) {
        PipeLog::write("protocol frame rejected");
        return sendError(PipeErrorCode::BadFrame, 0);
    }
    // The first frame must carry 1, the next 2 and so on; a repeated or skipped number ends the
    // session. The count moves on before type and authentication are judged.
    if (frame.sequence != m_expectedSequence)
        return sendError(PipeErrorCode::BadSequence, frame.requestId);
    ++m_expectedSequence;
    const auto type = PipeMessageType(frame.type);
    if (!m_authenticated && type != PipeMessageType::Handshake)
        return sendError(PipeErrorCode::NotAuthenticated, frame.requestId);
    switch (type) {
    case PipeMessageType::Handshake:
        return handshake(frame);
    case PipeMessageType::Ping:
        if (frame.payloadLength != 0)
            return false;
        return send(PipeMessageType::Pong, frame.requestId, nullptr, 0);
    case PipeMessageType::Pong:
        return frame.payloadLength == 0;
    case PipeMessageType::RestartRequest:
        return restartRequest(frame);
    // Types that the server itself sends, such as HandshakeAck or RestartAccepted, end up here as
    // well when a client sends them.
    default:
        return sendError(PipeErrorCode::UnknownType, frame.requestId);
    }
}

bool PipeSession::handshake(const DecodedFrame &frame)
{
    if (m_authenticated) {
        PipeLog::write("handshake rejected: already authenticated");
        return false;
    }
    // The status is acted on only after the acknowledgement has been sent, so a refused client
    // still learns why. A wrong role, for example, sends status 2, then logs and returns false.
    const HandshakeStatus status =
        PipeFrame::handshakeStatus(frame.payload, frame.payloadLength, applicationId());
    std::array<uint8_t, kNonceSize> first{};
    std::array<uint8_t, kNonceSize> second{};
    // Both nonces are drawn for refusals too, since every acknowledgement carries them.
    if (!SecureRandom::fill(first.data(), first.size())
        || !SecureRandom::fill(second.data(), second.size())) {
        PipeLog::write("handshake random failed");
        return false;
    }
    const auto ack = PipeFrame::buildHandshakeAck(uint16_t(status), kProtocolVersion, first, second);
    if (!send(PipeMessageType::HandshakeAck, frame.requestId, ack.data(), uint32_t(ack.size()))) {
        PipeLog::write("handshake ack send failed");
        return false;
    }
    switch (status) {
    case HandshakeStatus::Ok:
        break;
    case HandshakeStatus::BadPayload:
        PipeLog::write("handshake rejected: bad payload");
        return false;
    case HandshakeStatus::BadRole:
        PipeLog::write("handshake rejected: bad role");
        return false;
    case HandshakeStatus::BadVersion:
        PipeLog::write("handshake rejected: bad version");
        return false;
    case HandshakeStatus::BadApp:
        PipeLog::write("handshake rejected: bad app");
        return false;
    }
    {
        // Raised only once the acknowledgement is written, so the host cannot see an authenticated
        // client whose handshake is still unanswered.
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        m_server.m_authenticated = true;
        m_server.m_restartPending = false;
    }
    m_authenticated = true;
    PipeLog::write("handshake ok");
    return true;
}

bool PipeSession::restartRequest(const DecodedFrame &frame)
{
    // The size must be checked first, because getU32() gets a bare pointer and no length.
    if (frame.payloadLength != 4)
        return false;
    const uint32_t code = PipeFrame::getU32(frame.payload);
    PipelinkRestartCallback callback = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        // One request may be open at a time. A second one is refused under its own id with code 1,
        // while the first stays pending and the session goes on if the write succeeds.
        if (m_server.m_restartPending) {
            uint8_t payload[4];
            PipeFrame::putU32(payload, kRestartAlreadyPending);
            return m_server.writeFrameLocked(PipeMessageType::RestartRejected, frame.requestId,
                                             payload, sizeof payload);
        }
        // Recorded before the callback runs, because PipelinkReplyRestart accepts an answer only
        // for a pending request with this id.
        m_server.m_restartPending = true;
        m_server.m_pendingRequestId = frame.requestId;
        callback = m_server.m_onRestartRequest;
        user = m_server.m_user;
    }
    // No lock held: the host answers from inside the callback through PipelinkReplyRestart.
    if (callback)
        callback(frame.requestId, code, user);
    // The answer is not awaited: the host may give it later from another thread, and pings are
    // served meanwhile.
    return true;
}

} // namespace pipelink

// The seven exported functions over the single server.
//
// Two library locks: the control lock serialises start, stop and re-creation as a whole,
// including their wait for the worker; the state lock guards the server pointer and is only
// ever held briefly. A restart callback on the worker answers through PipelinkReplyRestart,
// which takes the state lock only, so a stop or re-creation that waits for that worker can
// never wait on a worker that waits on it: the stop mark is set under the state lock first,
// the worker is joined outside it, and a late answer fails at once (21 after a stop, 5023
// during a re-creation).

#include "Pipelink.h"

#include "PipeLog.h"
#include "PipeFrame.h"
#include "PipeName.h"
#include "PipeWorker.h"
#include "PipelinkServer.h"
#include "Win32Error.h"

#include <memory>
#include <mutex>
#include <stdexcept>

using namespace pipelink;

namespace {

std::mutex &controlLock()
{
    static std::mutex lock;
    return lock;
}

std::mutex &stateLock()
{
    static std::mutex lock;
    return lock;
}

PipelinkServer *g_server = nullptr; // guarded by stateLock()

void refuseOnWorker()
{
    if (PipeWorker::onWorkerThread())
        throw std::logic_error("called from the pipe worker");
}

int start(const PipelinkConfig *config)
{
    std::lock_guard<std::mutex> control(controlLock());
    std::lock_guard<std::mutex> state(stateLock());
    if (g_server) {
        Win32Error::store(Win32Error::AlreadyExists);
        return 0;
    }
    auto server = std::make_unique<PipelinkServer>();
    const auto name = config ? PipeName::checked(config->pipeName) : std::nullopt;
    if (!config || !config->onRestartRequest || !name) {
        Win32Error::store(Win32Error::InvalidParameter);
        return 0;
    }
    const auto gameDir = PipelinkServer::normaliseGameDir(config->gameDir);
    if (!gameDir) {
        Win32Error::store(Win32Error::InvalidParameter);
        PipeLog::write("game directory is invalid");
        return 0;
    }
    if (!server->createEvents() || !server->createPipe(*name))
        return 0;
    server->m_gameDir = *gameDir;
    {
        std::lock_guard<std::mutex> guard(server->m_lock);
        server->m_onRestartRequest = config->onRestartRequest;
        server->m_onState = config->onState;
        server->m_user = config->user;
    }
    server->m_started = true;
    server->startWorker();
    g_server = server.release();
    return 1;
}

void stop()
{
    refuseOnWorker();
    std::lock_guard<std::mutex> control(controlLock());
    std::unique_ptr<PipelinkServer> server;
    {
        std::lock_guard<std::mutex> state(stateLock());
        server.reset(g_server);
        g_server = nullptr;
        if (server)
            server->signalStop();
    }
    if (server)
        server->teardown();
}

int recreate(const PipelinkChar *pipeName)
{
    refuseOnWorker();
    std::lock_guard<std::mutex> control(controlLock());
    PipelinkServer *server = nullptr;
    std::optional<std::u16string_view> name;
    {
        std::lock_guard<std::mutex> state(stateLock());
        server = g_server;
        if (!server || !server->m_started) {
            Win32Error::store(Win32Error::NotReady);
            return 0;
        }
        name = PipeName::checked(pipeName);
        if (!name) {
            Win32Error::store(Win32Error::InvalidParameter);
            return 0;
        }
        server->signalStop();
    }
    // The server cannot go away meanwhile: stopping it needs the control lock we hold.
    server->joinWorker();
    std::lock_guard<std::mutex> state(stateLock());
    server->closePipe();
    if (!server->createEvents())
        return 0;
    if (!server->createPipe(*name)) {
        PipeLog::write("pipe recreate failed");
        return 0;
    }
    server->startWorker();
    PipeLog::write("pipe recreated");
    return 1;
}

int replyRestart(uint64_t requestId, uint32_t accepted, uint32_t code)
{
    std::lock_guard<std::mutex> state(stateLock());
    if (!g_server) {
        Win32Error::store(Win32Error::NotReady);
        return 0;
    }
    PipelinkServer &server = *g_server;
    std::lock_guard<std::mutex> guard(server.m_lock);
    if (server.m_stopping || server.m_connFd < 0 || !server.m_authenticated
        || !server.m_restartPending || requestId != server.m_pendingRequestId) {
        Win32Error::store(Win32Error::InvalidState);
        return 0;
    }
    bool written = false;
    if (accepted != 0) {
        written = server.writeFrameLocked(PipeMessageType::RestartAccepted, requestId, nullptr, 0);
    } else {
        uint8_t payload[4];
        PipeFrame::putU32(payload, code);
        written = server.writeFrameLocked(PipeMessageType::RestartRejected, requestId, payload,
                                          sizeof payload);
    }
    server.m_restartPending = false;
    return written ? 1 : 0;
}

int isAuthenticated()
{
    std::lock_guard<std::mutex> state(stateLock());
    if (!g_server)
        return 0;
    std::lock_guard<std::mutex> guard(g_server->m_lock);
    return g_server->m_authenticated ? 1 : 0;
}

} // namespace

extern "C" {

int PipelinkStart(const PipelinkConfig *config)
{
    try {
        return start(config);
    } catch (...) {
        PipeLog::write("PipelinkStart exception");
        Win32Error::store(Win32Error::OutOfMemory);
        return 0;
    }
}

void PipelinkStop(void)
{
    try {
        stop();
    } catch (...) {
        PipeLog::write("PipelinkStop exception");
    }
}

int PipelinkRecreate(const PipelinkChar *pipeName)
{
    try {
        return recreate(pipeName);
    } catch (...) {
        PipeLog::write("PipelinkRecreate exception");
        Win32Error::store(Win32Error::OutOfMemory);
        return 0;
    }
}

int PipelinkGeneratePipeName(PipelinkChar *buffer, uint32_t capacity)
{
    const uint32_t code = PipeName::generate(buffer, capacity);
    Win32Error::store(code);
    return code == Win32Error::Success ? 1 : 0;
}

int PipelinkReplyRestart(uint64_t requestId, uint32_t accepted, uint32_t code)
{
    try {
        return replyRestart(requestId, accepted, code);
    } catch (...) {
        Win32Error::store(Win32Error::OutOfMemory);
        return 0;
    }
}

int PipelinkIsAuthenticated(void)
{
    try {
        return isAuthenticated();
    } catch (...) {
        return 0;
    }
}

uint32_t PipelinkLastWin32Error(void)
{
    return Win32Error::last();
}

} // extern "C"

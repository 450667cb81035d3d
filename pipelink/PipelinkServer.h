#pragma once

#include "Pipelink.h"
#include "PipeProtocol.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pipelink {

// The single server record: its listening socket, the stop event that ends every wait of the
// worker, the worker thread, and under m_lock the session marks, the sequence counter of the
// frames it writes, the client connection and the callbacks. Every frame written to the
// client is written under m_lock, so the worker's answers and the host's restart answers never
// interleave.
class PipelinkServer
{
public:
    PipelinkServer() = default;
    ~PipelinkServer();
    PipelinkServer(const PipelinkServer &) = delete;
    PipelinkServer &operator=(const PipelinkServer &) = delete;

    // The absolute, lexically normalised folder without trailing '/' or '\'; nothing when the
    // text is null, empty, not UTF-16 or nothing is left of it.
    static std::optional<std::string> normaliseGameDir(const char16_t *gameDir);

    bool createEvents();                        // stores and logs its failure
    bool createPipe(std::u16string_view name);  // stores and logs its failure; stores 0 on success
    void closePipe();
    void startWorker();
    void signalStop();                          // marks the stop under m_lock and wakes all waits
    void joinWorker();                          // throws std::logic_error on the worker itself
    void teardown();
    bool stopSignalled() const;
    bool hasWorker() const { return m_worker.joinable(); }

    // Writes one frame with the next outgoing sequence; the caller holds m_lock.
    bool writeFrameLocked(PipeMessageType type, uint64_t requestId, const uint8_t *payload,
                          uint32_t length);

    // Fixed while the worker runs.
    std::string m_gameDir;
    PipelinkRestartCallback m_onRestartRequest = nullptr;
    PipelinkStateCallback m_onState = nullptr;
    void *m_user = nullptr;
    int m_listenFd = -1;
    int m_stopFd = -1;
    bool m_started = false;

    // Guarded by m_lock.
    std::mutex m_lock;
    int m_connFd = -1;
    bool m_stopping = false;
    bool m_authenticated = false;
    bool m_restartPending = false;
    uint64_t m_pendingRequestId = 0;
    uint64_t m_outgoingSequence = 1;

private:
    int m_dirFd = -1;
    std::string m_leaf;
    std::thread m_worker;
};

} // namespace pipelink

#pragma once

namespace pipelink {

class PipelinkServer;

// The worker thread of one pipe: waits for a client, tells the host, checks the peer, runs a
// session, and after one authenticated client ends; refused or unauthenticated clients are
// dropped and the next one is awaited after a 50 ms pause. Every wait also watches the stop
// event, so a stop or re-creation ends the worker at once.
class PipeWorker
{
public:
    explicit PipeWorker(PipelinkServer &server) : m_server(server) {}
    PipeWorker(const PipeWorker &) = delete;
    PipeWorker &operator=(const PipeWorker &) = delete;

    void run();

    // True on any pipe worker thread; the host's callbacks run there and must not stop or
    // re-create the server, which would wait for the thread they run on.
    static bool onWorkerThread();

private:
    enum class Wait { Connected, Stopped, Failed };

    void serve();
    Wait waitForClient(int *connFd);
    void disconnect();
    bool pauseStopped();

    PipelinkServer &m_server;
};

} // namespace pipelink

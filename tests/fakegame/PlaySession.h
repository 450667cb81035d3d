#pragma once

#include "FakeGameClient.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class GameFiles;

// The game at play on the launcher's pipe: a handshake with the shared application id, a ping
// every 5 s (a lost or refused pipe is tried again then), and the commands "quit", "restart"
// (asks the launcher, which starts the game again once it has ended), "crash" (a crash folder,
// then abort), from the window's buttons or as files of those names in FAKEGAME_CONTROL, and
// "shutdown" (the monitor's meta file says so while the game plays on), as a file only.
class PlaySession
{
public:
    PlaySession(GameFiles &files, const std::string &pipeName, std::string appId);
    PlaySession(const PlaySession &) = delete;
    PlaySession &operator=(const PlaySession &) = delete;

    void start();
    void command(const QString &name);
    QString pipeState() const { return m_state; }
    // Called whenever the pipe state changes.
    std::function<void()> onChanged;

private:
    bool shakeHands();
    void ping();
    void restart();
    void pollControlFolder();
    void setState(const QString &state);
    // Sends a line to the client and waits for the launcher's answer; the answer's line.
    std::string request(const std::string &line);

    GameFiles &m_files;
    FakeGameClient m_client;
    bool m_hasPipe;
    std::string m_appId;
    uint64_t m_requestId = 1;
    bool m_connected = false;
    QString m_state;
    QTimer m_pingTimer;
    QTimer m_controlTimer;
};

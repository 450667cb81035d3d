#pragma once

#include <QProcess>
#include <QString>

// The fake game client (tests/fakegame) as a child process driven line by line.
class FakeGame
{
public:
    FakeGame() = default;
    ~FakeGame();
    FakeGame(const FakeGame &) = delete;
    FakeGame &operator=(const FakeGame &) = delete;

    // Copies the built client to folder/name (made executable); the copied path, or empty.
    static QString install(const QString &folder, const QString &name);

    bool start(const QString &program, const QString &pipeName);
    // Sends one command and returns its reply line ("<no reply>" when none came in time).
    QString call(const QString &command, int timeoutMs = 10000);
    // Connects and completes a handshake with the given identifier; true on status Ok.
    bool connectAndShakeHands(const QString &appId);
    qint64 pid() const { return m_process.processId(); }
    void quit();

private:
    QProcess m_process;
};

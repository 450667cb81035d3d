#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>

// A Python peer from tests/peers started as a child process, ended with its test however the
// test ends (see tieToTest). A peer prints one JSON object on
// a line of its own when it is ready (for a server: {"port": N, ...}); start() waits for it.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Runs "python3 <peers dir>/<script> <arguments>" and waits for its ready line.
    bool start(const QString &script, const QStringList &arguments = {}, int timeoutMs = 15000);
    void stop();

    QJsonObject readyInfo() const { return m_ready; }
    int port() const { return m_ready.value(QStringLiteral("port")).toInt(); }
    QString errorText() const { return m_error; }
    QProcess &process() { return m_process; }

    // Ties a child process to the test that starts it: the child leads a process group of its
    // own and gets SIGTERM when the test dies (PR_SET_PDEATHSIG); groups still alive when the
    // test exits are killed. Call before start(). Peers started here are tied already.
    static void tieToTest(QProcess &process);
    // Records a started tied process for the exit-time kill, and forgets it.
    static void remember(qint64 pid);
    static void forget(qint64 pid);

    // Runs a peer script to completion with the given stdin; returns its stdout, or an empty
    // array (and the reason in error) when it fails or takes longer than timeoutMs.
    static QByteArray runOnce(const QString &script, const QStringList &arguments,
                              const QByteArray &input = {}, QString *error = nullptr,
                              int timeoutMs = 30000);

private:
    QProcess m_process;
    QJsonObject m_ready;
    QString m_error;
};

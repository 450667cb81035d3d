/*
 * Drives a child process over its standard streams: a command goes out as one line and one line
 * comes back as the reply. install puts a copy of the built client where a test wants it, start
 * runs it and waits for its greeting, and call then carries the exchange until quit ends the
 * process.
 */
#include "FakeGame.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

FakeGame::~FakeGame()
{
    quit();
}

QString FakeGame::install(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(name);
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(TestEnvironment::testBinDir() + "/fakegame_client", target))
        return {};
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    return target;
}

bool FakeGame::start(const QString &program, const QString &pipeName)
{
    m_process.setProgram(program);
    m_process.setArguments({pipeName});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return false;
    // A null command sends nothing and only reads, here the line the client prints on its own.
    return call(QString(), 10000) == "ready";
}

QString FakeGame::call(const QString &command, int timeoutMs)
{
    if (!command.isNull())
        m_process.write(command.toUtf8() + '\n');
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine()) {
        // Each round waits only for the time left, so output that arrives without a line end
        // cannot stretch the limit.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || !m_process.waitForReadyRead(left))
            break;
    }
    if (!m_process.canReadLine())
        return "<no reply>";
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

bool FakeGame::connectAndShakeHands(const QString &appId)
{
    if (call("connect") != "connected" || call("handshake 1 " + appId) != "sent")
        return false;
    // Only the start of the reply is compared; the rest of the line may differ.
    return call("recv 5000").startsWith("frame 2 1 1 00000100");
}

void FakeGame::quit()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    // Closing the channel ends the child's input after the buffered command; a child still running
    // five seconds later is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

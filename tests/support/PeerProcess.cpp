#include "PeerProcess.h"

#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &script, const QStringList &arguments, int timeoutMs)
{
    m_process.setProgram(TestEnvironment::python());
    m_process.setArguments(QStringList{TestEnvironment::peersDir() + QLatin1Char('/') + script} + arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        while (m_process.canReadLine()) {
            const QJsonDocument doc = QJsonDocument::fromJson(m_process.readLine().trimmed());
            if (doc.isObject()) {
                m_ready = doc.object();
                return true;
            }
        }
    }
    m_error = QStringLiteral("peer %1 not ready: %2").arg(script, QString::fromLocal8Bit(m_process.readAllStandardError()));
    stop();
    return false;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QByteArray PeerProcess::runOnce(const QString &script, const QStringList &arguments,
                                const QByteArray &input, QString *error, int timeoutMs)
{
    QProcess process;
    process.start(TestEnvironment::python(),
                  QStringList{TestEnvironment::peersDir() + QLatin1Char('/') + script} + arguments);
    if (!process.waitForStarted(timeoutMs)) {
        if (error)
            *error = process.errorString();
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(process.readAllStandardError());
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.readAllStandardOutput();
}

/*
 * Runs the library's server for a test and records what its callbacks deliver. start passes the
 * instance as the user pointer, through which the static callbacks find it again. onRestart
 * answers as answerWith has set and then appends to the request list, while onState counts
 * connections. The wait methods poll these records until the count is reached or the time is up.
 */
#include "ServerHost.h"

#include <QElapsedTimer>
#include <QTest>

QString ServerHost::freshName()
{
    char16_t buffer[64];
    if (!PipelinkGeneratePipeName(buffer, 64))
        return {};
    return QString::fromUtf16(buffer);
}

int ServerHost::start(const QString &pipeName, const QString &gameDir)
{
    const std::u16string name = wide(pipeName);
    const std::u16string dir = wide(gameDir);
    PipelinkConfig config{name.c_str(), dir.c_str(), &ServerHost::onRestart, this,
                          &ServerHost::onState};
    return PipelinkStart(&config);
}

void ServerHost::answerWith(Answer answer, uint32_t code)
{
    // The code is stored before the answer, so a callback that sees the new answer does not pair
    // it with the older code.
    m_answerCode = code;
    m_answer = int(answer);
}

QList<QPair<quint64, quint32>> ServerHost::requests() const
{
    // The list is copied under the lock, because the callback may append while the test reads.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

bool ServerHost::waitForRequests(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (requests().size() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool ServerHost::waitForConnected(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (connectedEvents() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void ServerHost::onRestart(uint64_t requestId, uint32_t code, void *user)
{
    auto *self = static_cast<ServerHost *>(user);
    if (self->m_beforeAnswer)
        self->m_beforeAnswer();
    const auto answer = Answer(self->m_answer.load());
    if (answer != Answer::Defer) {
        self->m_callbackReply = PipelinkReplyRestart(requestId, answer == Answer::Accept ? 1 : 0,
                                                     self->m_answerCode.load());
        self->m_callbackError = PipelinkLastWin32Error();
    }
    // The request is recorded after the reply, so once waitForRequests has seen it, callbackReply
    // and callbackError are already set. The lock is not held during the reply or the hook.
    std::lock_guard<std::mutex> guard(self->m_mutex);
    self->m_requests.append({requestId, code});
}

void ServerHost::onState(int32_t event, void *user)
{
    if (event == PIPELINK_EVENT_CLIENT_CONNECTED)
        ++static_cast<ServerHost *>(user)->m_connected;
}

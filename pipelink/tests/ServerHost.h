#pragma once

#include "Pipelink.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// The host side of the library in a test: starts the server with callbacks that record what
// the worker hands over and, when asked, answer restart requests from inside the callback as
// the launcher does. Stops the server when it goes.
class ServerHost
{
public:
    enum class Answer { Defer, Accept, Reject };
    static constexpr const char *kAppId = "VELDMARK-TEST-01";

    ServerHost() = default;
    ~ServerHost() { PipelinkStop(); }
    ServerHost(const ServerHost &) = delete;
    ServerHost &operator=(const ServerHost &) = delete;

    static QString freshName();
    static std::u16string wide(const QString &text) { return text.toStdU16String(); }

    int start(const QString &pipeName, const QString &gameDir);
    void answerWith(Answer answer, uint32_t code = 0);
    // Runs on the worker inside the restart callback, before the answer.
    void beforeAnswer(std::function<void()> hook) { m_beforeAnswer = std::move(hook); }

    int connectedEvents() const { return m_connected.load(); }
    QList<QPair<quint64, quint32>> requests() const;
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    bool waitForConnected(int count, int timeoutMs = 5000) const;
    // The result and last error of the answer given inside the callback.
    int callbackReply() const { return m_callbackReply.load(); }
    uint32_t callbackError() const { return m_callbackError.load(); }

private:
    static void onRestart(uint64_t requestId, uint32_t code, void *user);
    static void onState(int32_t event, void *user);

    mutable std::mutex m_mutex;
    QList<QPair<quint64, quint32>> m_requests;
    std::function<void()> m_beforeAnswer;
    std::atomic<int> m_connected{0};
    std::atomic<int> m_answer{int(Answer::Defer)};
    std::atomic<uint32_t> m_answerCode{0};
    std::atomic<int> m_callbackReply{-1};
    std::atomic<uint32_t> m_callbackError{0};
};

/*
 * Turns the signals of one AccountDataManager into text entries and counters that a test can
 * compare afterwards. The constructor makes the connections, so a recorder has to exist before the
 * call whose signals it is to catch. waitFinished then runs the event loop until the finish
 * handler has counted far enough.
 */
#include "AccountDataRecorder.h"

#include "Login/accountdatamanager.h"

#include <QDeadlineTimer>
#include <QTest>

AccountDataRecorder::AccountDataRecorder(AccountDataManager &manager)
{
    connect(&manager, &AccountDataManager::IdentityTokenRequestStarted, this, [this] {
        ++m_started;
        m_events.append(QStringLiteral("started"));
    });
    connect(&manager, &AccountDataManager::IdentityTokenInvalidated, this,
            [this] { m_events.append(QStringLiteral("invalidated")); });
    connect(&manager, &AccountDataManager::IdentityTokenRequestFinished, this,
            [this](int code, const QString &message, bool serverCode) {
                ++m_finished;
                m_lastCode = code;
                m_lastMessage = message;
                // Message and flag go in through one arg call, so a "%3" inside the message is not
                // taken for a place marker. An empty message leaves two blanks: "finished 0
                // true".
                m_events.append(QStringLiteral("finished %1 %2 %3")
                                    .arg(code)
                                    .arg(message, serverCode ? QStringLiteral("true") : QStringLiteral("false")));
            });
    connect(&manager, &AccountDataManager::TokenUpdated, this, [this](const QString &token, int seconds) {
        m_lastToken = token;
        m_events.append(QStringLiteral("token %1 %2").arg(token).arg(seconds));
    });
}

bool AccountDataRecorder::waitFinished(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // m_finished counts from construction, not from this call, so waiting for a second attempt
    // means passing 2.
    while (m_finished < count && !deadline.hasExpired())
        QTest::qWait(20);
    return m_finished >= count;
}

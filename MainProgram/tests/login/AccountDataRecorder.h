#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class AccountDataManager;

// Writes down the signals of one identity-token client in the order they come:
// "started", "invalidated", "finished <err_code> <msg> <true|false>", "token <token> <seconds>".
class AccountDataRecorder : public QObject
{
    Q_OBJECT
public:
    explicit AccountDataRecorder(AccountDataManager &manager);

    QStringList events() const { return m_events; }
    int finishedCount() const { return m_finished; }
    int startedCount() const { return m_started; }
    // The arguments of the last "finished".
    int lastCode() const { return m_lastCode; }
    QString lastMessage() const { return m_lastMessage; }
    QString lastToken() const { return m_lastToken; }
    // Runs the event loop until count attempts have finished; false when they did not in time.
    bool waitFinished(int count, int timeoutMs = 30000);

private:
    QStringList m_events;
    int m_finished = 0;
    int m_started = 0;
    int m_lastCode = 0;
    QString m_lastMessage;
    QString m_lastToken;
};

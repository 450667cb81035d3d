#pragma once

#include "RecordingRequestSource.h"

#include <QStringList>

// The recording launch-server client that also takes launcher update checks: each is recorded
// as "request.checkLauncherUpdate(<trace id>)" and kept; the test answers with sigUpdateLauncher.
class UpdateRequestSource : public RecordingRequestSource
{
    Q_OBJECT

public:
    explicit UpdateRequestSource(MainWindowCallLog &log);

    void checkLauncherUpdate(const QString &traceId) override;

    QStringList checks() const { return m_checks; }
    void clearChecks() { m_checks.clear(); }

    // Answers as the client does: a newer launcher, none, or a check that failed on the way.
    void answerUpdate(bool force, const QString &version, qint64 size, const QString &traceId,
                      const QString &order = QStringLiteral("ORDER"));
    void answerNoUpdate(const QString &version, const QString &traceId);
    void answerFailure(const QString &traceId);

private:
    MainWindowCallLog &m_calls;
    QStringList m_checks;
};

/*
 * Notes each update check in its own list and in the shared call log, and answers nothing by
 * itself. The test chooses the moment and kind of answer, which goes out as sigUpdateLauncher to
 * whoever is connected.
 */
#include "UpdateRequestSource.h"

#include "MainWindowCallLog.h"

// The log is kept by reference, so it must outlive this object.
UpdateRequestSource::UpdateRequestSource(MainWindowCallLog &log) : RecordingRequestSource(log), m_calls(log) {}

void UpdateRequestSource::checkLauncherUpdate(const QString &traceId)
{
    m_checks << traceId;
    m_calls.record(QStringLiteral("request.checkLauncherUpdate(%1)").arg(traceId));
}

void UpdateRequestSource::answerUpdate(bool force, const QString &version, qint64 size, const QString &traceId,
                                       const QString &order)
{
    emit sigUpdateLauncher(true, force, version, QStringLiteral("Fixes and improvements"), size, traceId, order,
                           false);
}

void UpdateRequestSource::answerNoUpdate(const QString &version, const QString &traceId)
{
    const QString payload = QStringLiteral(R"({"launchVersion":"%1","forceUpdateLauncher":false})").arg(version);
    emit sigUpdateLauncher(false, false, version, QString(), 0, traceId, payload, false);
}

// Differs from the no-update answer just in its empty version and payload.
void UpdateRequestSource::answerFailure(const QString &traceId)
{
    emit sigUpdateLauncher(false, false, QString(), QString(), 0, traceId, QString(), false);
}

#include "RecordingRequestSource.h"

#include "MainWindowCallLog.h"

#include <QWidget>

RecordingRequestSource::RecordingRequestSource(MainWindowCallLog &log) : m_log(log)
{
    m_thumbnail.local = QStringLiteral("/content/main.png");
}

void RecordingRequestSource::SetMainWindow(QPointer<QWidget> window)
{
    m_window = window;
    m_log.record(QStringLiteral("request.SetMainWindow(%1)").arg(window ? window->objectName() : QString()));
}

void RecordingRequestSource::restoreBiosCheckStateFromConfig()
{
    m_log.record(QStringLiteral("request.restoreBiosCheckStateFromConfig()"));
}

void RecordingRequestSource::tryShowBiosCheckLayer()
{
    m_log.record(QStringLiteral("request.tryShowBiosCheckLayer()"));
}

void RecordingRequestSource::checkTotalGameResourceData()
{
    m_log.record(QStringLiteral("request.checkTotalGameResourceData()"));
}

void RecordingRequestSource::requestSource()
{
    m_log.record(QStringLiteral("request.requestSource()"));
}

void RecordingRequestSource::checkLauncherTranslation(const QString &traceId)
{
    m_log.record(QStringLiteral("request.checkLauncherTranslation(%1)").arg(traceId));
}

MainThumbnail RecordingRequestSource::getMainThumbnail(const QString &lang, const QString &traceId)
{
    m_log.record(QStringLiteral("request.getMainThumbnail(%1,%2)").arg(lang, traceId));
    return m_thumbnail;
}

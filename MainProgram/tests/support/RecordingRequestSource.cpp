/*
 * Logs each request with its arguments and sends nothing. The content getters answer from values
 * held in the object, by language for the lists, and log the query first. The main window is
 * reached through the notices, so it is null until SetNotices supplies some that have a window.
 */
#include "RecordingRequestSource.h"

#include "MainWindowCallLog.h"
#include "NetWork/RequestSourceNotices.h"

#include <QWidget>

RecordingRequestSource::RecordingRequestSource(MainWindowCallLog &log) : m_log(log)
{
    // Gives getMainThumbnail a local path to return from the start.
    m_thumbnail.local = QStringLiteral("/content/main.png");
}

void RecordingRequestSource::SetNotices(std::shared_ptr<RequestSourceNotices> notices)
{
    // Stored before mainWindow() is asked, as that reads m_notices; in the other order the log
    // would name the previous window.
    m_notices = std::move(notices);
    const QWidget *window = mainWindow();
    // Without a window the line reads request.SetNotices().
    m_log.record(QStringLiteral("request.SetNotices(%1)").arg(window ? window->objectName() : QString()));
}

QPointer<QWidget> RecordingRequestSource::mainWindow() const
{
    return m_notices ? m_notices->window() : nullptr;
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

void RecordingRequestSource::checkDeviceValid(bool async, int tipKind, const QString &traceId)
{
    // The calls are chained because tipKind is a number; true, 2 and "t1" give
    // request.checkDeviceValid(true,2,t1). The trace id goes in last, so a percent marker inside
    // it is not replaced.
    m_log.record(QStringLiteral("request.checkDeviceValid(%1,%2,%3)")
                     .arg(async ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(tipKind)
                     .arg(traceId));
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
    // The same thumbnail for every language; lang shows up in the log alone.
    return m_thumbnail;
}

QList<CarouselItem> RecordingRequestSource::getCarouselItems(const QString &lang)
{
    m_log.record(QStringLiteral("request.getCarouselItems(%1)").arg(lang));
    // A language with no entry gives an empty list, with no fallback to another language; the
    // three getters below do the same.
    return m_carousels.value(lang);
}

QList<DisplayTextInfo> RecordingRequestSource::getActives(const QString &lang)
{
    m_log.record(QStringLiteral("request.getActives(%1)").arg(lang));
    return m_actives.value(lang);
}

QList<DisplayTextInfo> RecordingRequestSource::getAnnouncements(const QString &lang)
{
    m_log.record(QStringLiteral("request.getAnnouncements(%1)").arg(lang));
    return m_announcements.value(lang);
}

QList<DisplayTextInfo> RecordingRequestSource::getInfos(const QString &lang)
{
    m_log.record(QStringLiteral("request.getInfos(%1)").arg(lang));
    return m_infos.value(lang);
}

void RecordingRequestSource::refreshBiosGuideUrl()
{
    m_log.record(QStringLiteral("request.refreshBiosGuideUrl()"));
}

void RecordingRequestSource::onBiosCheckLayerClosed()
{
    // Changes no state here, so a later tryShowBiosCheckLayer is logged just as before.
    m_log.record(QStringLiteral("request.onBiosCheckLayerClosed()"));
}

#pragma once

#include "NetWork/RequestSourceClient.h"

#include <QMap>

class MainWindowCallLog;

// A launch-server client that records the calls made of it as "request.<call>(...)" and
// answers the main thumbnail and the home page's lists the test set; the test emits its
// signals.
class RecordingRequestSource : public RequestSourceClient
{
    Q_OBJECT

public:
    explicit RecordingRequestSource(MainWindowCallLog &log);

    void SetNotices(std::shared_ptr<RequestSourceNotices> notices) override;
    void restoreBiosCheckStateFromConfig() override;
    void tryShowBiosCheckLayer() override;
    void checkTotalGameResourceData() override;
    void requestSource() override;
    void checkLauncherTranslation(const QString &traceId) override;
    MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) override;
    QList<CarouselItem> getCarouselItems(const QString &lang) override;
    QList<DisplayTextInfo> getActives(const QString &lang) override;
    QList<DisplayTextInfo> getAnnouncements(const QString &lang) override;
    QList<DisplayTextInfo> getInfos(const QString &lang) override;
    void refreshBiosGuideUrl() override;
    void onBiosCheckLayerClosed() override;
    // "request.checkDeviceValid(<true|false>,<tipKind>,<traceId>)".
    void checkDeviceValid(bool async, int tipKind, const QString &traceId) override;
    // Answers the game data the test set, without recording the read.
    GameDataInfo getGameDataInfo() const override { return m_gameData; }
    void setGameDataInfo(const GameDataInfo &info) { m_gameData = info; }

    // The window of the notices last given.
    QPointer<QWidget> mainWindow() const;
    void setMainThumbnail(const MainThumbnail &thumbnail) { m_thumbnail = thumbnail; }
    // The lists of the content model, by language key; a key not set answers an empty list.
    void setCarouselItems(const QString &lang, const QList<CarouselItem> &items) { m_carousels[lang] = items; }
    void setActives(const QString &lang, const QList<DisplayTextInfo> &infos) { m_actives[lang] = infos; }
    void setAnnouncements(const QString &lang, const QList<DisplayTextInfo> &infos) { m_announcements[lang] = infos; }
    void setInfos(const QString &lang, const QList<DisplayTextInfo> &infos) { m_infos[lang] = infos; }
    // The social entries, answered without recording the read.
    QList<SocialMediaItem> getSocialMediaItems(const QString &lang) override { return m_socialMedia.value(lang); }
    void setSocialMediaItems(const QString &lang, const QList<SocialMediaItem> &items) { m_socialMedia[lang] = items; }
    // The recharge entry of a language with its link (which may be empty); none until set.
    QString getRechargeJumpLink(const QString &lang) const override { return m_rechargeLinks.value(lang); }
    bool hasRechargeJumpLink(const QString &lang) const override { return m_rechargeLinks.contains(lang); }
    void setRechargeEntry(const QString &lang, const QString &link) { m_rechargeLinks[lang] = link; }

private:
    MainWindowCallLog &m_log;
    std::shared_ptr<RequestSourceNotices> m_notices;
    MainThumbnail m_thumbnail;
    GameDataInfo m_gameData;
    QMap<QString, QList<CarouselItem>> m_carousels;
    QMap<QString, QList<DisplayTextInfo>> m_actives;
    QMap<QString, QList<DisplayTextInfo>> m_announcements;
    QMap<QString, QList<DisplayTextInfo>> m_infos;
    QMap<QString, QList<SocialMediaItem>> m_socialMedia;
    QMap<QString, QString> m_rechargeLinks;
};

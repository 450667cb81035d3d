#pragma once

#include "MainWindow/ContentPageView.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <memory>

class BackdropBlurFrame;
class BiosLayerView;
class ContentPageNeighbours;
class GamePanelView;
class ImageCarouselWidget;
class NxSDKSwitchTextWidget;
class QHBoxLayout;
class RequestSourceClient;
class SocialBarView;

namespace kite_components {
class KiteFrame;
} // namespace kite_components

// The home page between the top bar and the bottom bar. In one row: at the bottom left a
// blurred panel with the banner carousel above the activities, notices and messages tabs; at
// the bottom right of the free middle the game panel; at the top right the social-media bar.
// On demand it lays the BIOS advisory layer over itself. It keeps no content of its own: for a
// language it reads the stored content template and takes the banners and text lists from the
// launch-server client. The client finds the page among the main window's children by class.
class NxSDKLaunchContentWidget : public ContentPageView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKLaunchContentWidget)

public:
    // The neighbours make the game panel, the social bar and the BIOS layer over the services
    // they were given; the client serves the content lists (none: empty lists) and must outlive
    // every call it receives.
    NxSDKLaunchContentWidget(const QString &lang, std::shared_ptr<ContentPageNeighbours> neighbours,
                             RequestSourceClient *client, QWidget *parent = nullptr);
    ~NxSDKLaunchContentWidget() override;

    void reloadContent(const QString &lang) override;
    // As reloadContent; a visible BIOS layer also asks for the guide address of the language.
    void onLanguageChanged(const QString &lang) override;
    bool isDownLoading() const override;
    // The page holds nothing to release.
    void cleanupBeforeExit() override;

    // Makes the layer on the first call; every call gives it the address and shows it.
    void showBiosCheckLayer(const QString &url);
    void hideBiosCheckLayer();
    // Only a layer on screen takes the address.
    void updateBiosGuideUrl(const QString &url);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void initUi();
    void buildLeftContent(QHBoxLayout *row);
    void buildGamePanel(QHBoxLayout *row);
    void buildRightContent(QHBoxLayout *row);
    void applyContent(const QJsonObject &content);
    void applyTextInfo(const QString &lang);
    void applyCarousel(const QString &lang, const QString &assetBaseDir);
    void refreshLayout();

    kite_components::KiteFrame *m_rightContent = nullptr;
    kite_components::KiteFrame *m_leftContent = nullptr;
    BackdropBlurFrame *m_leftPanel = nullptr;
    SocialBarView *m_socialBar = nullptr;
    NxSDKSwitchTextWidget *m_textInfo = nullptr;
    kite_components::KiteFrame *m_textInfoPlaceholder = nullptr;
    ImageCarouselWidget *m_carouseWidget = nullptr;
    int m_textInfoHeight = 0;
    bool m_hasCarousel = false;
    bool m_hasTextInfo = false;
    GamePanelView *m_gameControllerWidget = nullptr;
    BiosLayerView *m_biosCheckLayer = nullptr;
    QString m_lang;

    std::shared_ptr<ContentPageNeighbours> m_neighbours;
    QPointer<RequestSourceClient> m_client;
};

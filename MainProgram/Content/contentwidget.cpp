/*
 * Lays out the launcher's home page and fills it for one language. The constructor builds the left
 * column, game panel and social bar once; then it and reloadContent both pass the stored
 * template's JSON to applyContent, which refills the widgets in place. Texts and banners come from
 * the request client, while the JSON supplies the language and the base folder for banner files.
 * The two apply steps record whether they found anything, and refreshLayout uses those flags to
 * show or hide the left panel. The BIOS layer is created only when first shown.
 */
#include "Content/contentwidget.h"

#include "CommonWidget/backdropblurframe.h"
#include "CommonWidget/imagecarouselwidget.h"
#include "CommonWidget/switchwidget.h"
#include "Content/bioslayerview.h"
#include "Content/contentpageneighbours.h"
#include "Content/contenttemplateloader.h"
#include "Content/gamepanelview.h"
#include "Content/socialbarview.h"
#include "NetWork/RequestSourceClient.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::KiteFrame;

// neighbours must not be null, since the build steps call it unchecked; client may be null, which
// leaves the texts and banners empty.
NxSDKLaunchContentWidget::NxSDKLaunchContentWidget(const QString &lang,
                                                   std::shared_ptr<ContentPageNeighbours> neighbours,
                                                   RequestSourceClient *client, QWidget *parent)
    : ContentPageView(parent)
    , m_lang(lang)
    , m_neighbours(std::move(neighbours))
    , m_client(client)
{
    setObjectName(QStringLiteral("NxSDKLaunchContentWidget"));
    // The widgets must exist before applyContent, which skips those that are missing and would
    // leave the page unfilled.
    initUi();
    applyContent(ContentTemplateLoader::loadContentJson(m_lang));
}

NxSDKLaunchContentWidget::~NxSDKLaunchContentWidget()
{
    // The panel is a child and is destroyed by the QWidget base after this body. Cutting the relay
    // here keeps a gameExit raised during that teardown from reaching the page's listeners.
    if (m_gameControllerWidget)
        disconnect(m_gameControllerWidget, &GamePanelView::gameExit, this, &ContentPageView::gameExit);
}

void NxSDKLaunchContentWidget::initUi()
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(32, 0, 16, 0);
    buildLeftContent(row);
    // The stretch takes the spare width, keeping the left column at the left edge and the game
    // panel and social bar at the right.
    row->addStretch();
    buildGamePanel(row);
    buildRightContent(row);
}

void NxSDKLaunchContentWidget::buildLeftContent(QHBoxLayout *row)
{
    m_leftContent = new KiteFrame(this);
    m_leftContent->setFrameShape(QFrame::NoFrame);
    m_leftContent->setObjectName(QStringLiteral("NxSDKLaunchContentWidget_m_leftContent"));
    auto *column = new QVBoxLayout(m_leftContent);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    m_leftPanel = new BackdropBlurFrame(m_leftContent);
    m_leftPanel->SetBorderWidth(1);
    m_leftPanel->setFrameShape(QFrame::NoFrame);
    m_leftPanel->setObjectName(QStringLiteral("NxSDKLaunchContentWidget_m_leftPanel"));
    m_leftPanel->SetBorderColorParams(QStringLiteral("#33FFFFFF"));
    m_leftPanel->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    m_leftPanel->SetBackgroundColorParams(QStringLiteral("#730B0A0A"));
    m_leftPanel->setBlurRadius(10);
    auto *panelLayout = new QVBoxLayout(m_leftPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    auto *carouselRow = new QHBoxLayout;
    carouselRow->setContentsMargins(4, 0, 4, 0);
    m_carouseWidget = new ImageCarouselWidget(m_leftPanel);
    m_carouseWidget->setObjectName(QStringLiteral("m_carouseWidget"));
    m_carouseWidget->setAutoPlayInterval(7000);
    carouselRow->addWidget(m_carouseWidget);
    panelLayout->addLayout(carouselRow);

    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(0, 0, 0, 0);
    m_textInfo = new NxSDKSwitchTextWidget(m_leftPanel);
    m_textInfo->setObjectName(QStringLiteral("NxSDKLaunchContentWidget_m_textInfo"));
    // Measured once while building, to size the placeholder. A hint without a usable height (zero
    // or negative) falls back to the widget's current height.
    m_textInfoHeight = m_textInfo->sizeHint().height();
    if (m_textInfoHeight <= 0)
        m_textInfoHeight = m_textInfo->height();
    textRow->addWidget(m_textInfo);
    panelLayout->addLayout(textRow);

    // Takes the place of the text list when a language has none. It sits below the panel and not
    // in it, so a panel with only banners stays raised by the text list's height instead of
    // dropping to the bottom.
    m_textInfoPlaceholder = new KiteFrame(m_leftContent);
    m_textInfoPlaceholder->setObjectName(QStringLiteral("m_textInfoPlaceholder"));
    m_textInfoPlaceholder->setFixedHeight(m_textInfoHeight);
    m_textInfoPlaceholder->hide();

    column->addStretch();
    column->addWidget(m_leftPanel, 0, Qt::AlignBottom);
    column->addWidget(m_textInfoPlaceholder);
    row->addWidget(m_leftContent);
}

void NxSDKLaunchContentWidget::buildGamePanel(QHBoxLayout *row)
{
    auto *frame = new KiteFrame(this);
    frame->setObjectName(QStringLiteral("NxSDKLaunchContentWidget_m_gameControllerFrame"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch();
    // A factory may return null; the frame then stays empty in the row, and later uses of the
    // panel test the pointer. The page relays both signals, so its users need not know the panel.
    m_gameControllerWidget = m_neighbours->createGamePanel(frame);
    if (m_gameControllerWidget) {
        m_gameControllerWidget->setObjectName(QStringLiteral("m_gameControllerWidget"));
        column->addWidget(m_gameControllerWidget);
        connect(m_gameControllerWidget, &GamePanelView::gameExit, this, &ContentPageView::gameExit);
        connect(m_gameControllerWidget, &GamePanelView::gameStarted, this, &ContentPageView::gameStarted);
    }
    row->addWidget(frame, 0, Qt::AlignRight);
}

void NxSDKLaunchContentWidget::buildRightContent(QHBoxLayout *row)
{
    m_rightContent = new KiteFrame(this);
    m_rightContent->setObjectName(QStringLiteral("NxSDKLaunchContentWidget_m_rightContent"));
    m_rightContent->SetBorderRadius(BorderRadiusParams{0, 0, 0, 0});
    auto *column = new QVBoxLayout(m_rightContent);
    column->setContentsMargins(0, 50, 0, 0);
    column->setSpacing(0);
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    // Null is allowed here as well; the column then holds only its stretch.
    m_socialBar = m_neighbours->createSocialBar(m_rightContent);
    if (m_socialBar) {
        m_socialBar->setObjectName(QStringLiteral("NxSDKLaunchContentWidget_m_socialBar"));
        m_socialBar->setCustomServiceEnabled(true);
        barRow->addWidget(m_socialBar);
    }
    column->addLayout(barRow);
    column->addStretch();
    row->addWidget(m_rightContent, 0, Qt::AlignTop);
}

void NxSDKLaunchContentWidget::reloadContent(const QString &lang)
{
    m_lang = lang;
    applyContent(ContentTemplateLoader::loadContentJson(lang));
}

void NxSDKLaunchContentWidget::onLanguageChanged(const QString &lang)
{
    reloadContent(lang);
    // Only a visible layer needs a new address now: a hidden one is given its address by
    // showBiosCheckLayer when it is next shown.
    if (m_biosCheckLayer && m_biosCheckLayer->isVisible() && m_client)
        m_client->refreshBiosGuideUrl();
}

bool NxSDKLaunchContentWidget::isDownLoading() const
{
    return m_gameControllerWidget ? m_gameControllerWidget->isDownLoading() : false;
}

void NxSDKLaunchContentWidget::cleanupBeforeExit() {}

void NxSDKLaunchContentWidget::showBiosCheckLayer(const QString &url)
{
    // The layer is made on first use and kept. Connecting inside this branch ties sClosed to the
    // client once; connecting at every show would report one closing several times.
    if (!m_biosCheckLayer) {
        m_biosCheckLayer = m_neighbours->createBiosLayer(this);
        if (!m_biosCheckLayer)
            return;
        connect(m_biosCheckLayer, &BiosLayerView::sClosed, this, [this] {
            if (m_client)
                m_client->onBiosCheckLayerClosed();
        });
    }
    // The address is set before the overlay appears, so a reused layer does not come up with the
    // previous one.
    m_biosCheckLayer->setGuideUrl(url);
    m_biosCheckLayer->showOverlay();
}

void NxSDKLaunchContentWidget::hideBiosCheckLayer()
{
    if (m_biosCheckLayer)
        m_biosCheckLayer->hide();
}

void NxSDKLaunchContentWidget::updateBiosGuideUrl(const QString &url)
{
    // Dropped while the layer is hidden or not yet made, because showBiosCheckLayer brings its own
    // address.
    if (m_biosCheckLayer && m_biosCheckLayer->isVisible())
        m_biosCheckLayer->setGuideUrl(url);
}

void NxSDKLaunchContentWidget::applyContent(const QJsonObject &content)
{
    // Falls back to the current language when "lang" is missing or not a string. An empty string
    // is used for this pass but not stored in m_lang.
    const QString lang = content.value(QStringLiteral("lang")).toString(m_lang);
    if (!lang.isEmpty())
        m_lang = lang;
    const QString assetBaseDir = content.value(QStringLiteral("assetBaseDir")).toString();
    applyTextInfo(lang);
    applyCarousel(lang, assetBaseDir);
    if (m_socialBar)
        m_socialBar->setItemsForLanguage(lang);
    // Must follow the text and carousel steps, whose flags it reads.
    refreshLayout();
    if (m_gameControllerWidget)
        m_gameControllerWidget->retranslateUi();
    // Once the layouts have settled the panel blurs what lies behind its new place.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop after the pending layout work. With the page as the timer's
        // context, the call is dropped if the page is destroyed first.
        refreshLayout();
        if (m_leftPanel)
            m_leftPanel->refreshBackdrop();
    });
}

void NxSDKLaunchContentWidget::applyTextInfo(const QString &lang)
{
    if (!m_textInfo)
        return;
    // Clearing comes first because the add calls below are skipped for empty lists; otherwise rows
    // of the previous language would remain.
    m_textInfo->clearAllTextInfo();
    QList<DisplayTextInfo> actives;
    QList<DisplayTextInfo> announcements;
    QList<DisplayTextInfo> infos;
    if (m_client) {
        actives = m_client->getActives(lang);
        announcements = m_client->getAnnouncements(lang);
        infos = m_client->getInfos(lang);
    }
    if (!actives.isEmpty())
        m_textInfo->addActivitiesTextInfo(actives);
    if (!announcements.isEmpty())
        m_textInfo->addNoticesTextInfo(announcements);
    if (!infos.isEmpty())
        m_textInfo->addMsgTextInfo(infos);
    // One non-empty list is enough to show the text widget. The placeholder takes the opposite
    // state, so exactly one of the two is meant to take up the space.
    m_hasTextInfo = !actives.isEmpty() || !announcements.isEmpty() || !infos.isEmpty();
    m_textInfo->setVisible(m_hasTextInfo);
    if (m_textInfoPlaceholder)
        m_textInfoPlaceholder->setVisible(!m_hasTextInfo);
}

void NxSDKLaunchContentWidget::applyCarousel(const QString &lang, const QString &assetBaseDir)
{
    if (!m_carouseWidget)
        return;
    m_carouseWidget->clearImages();
    const QList<CarouselItem> items = m_client ? m_client->getCarouselItems(lang) : QList<CarouselItem>();
    int count = 0;
    for (const CarouselItem &item : items) {
        const QString path = ContentTemplateLoader::resolveAssetPath(item.local, assetBaseDir);
        // A resource is taken as it is; a file only when it exists. Neither is checked to decode.
        const bool resource = item.local.startsWith(QLatin1String(":/"));
        // A relative path that leaves the base folder resolves to an empty string, which is no
        // file, so such a banner is skipped like a missing one.
        if (!resource && !QFileInfo(path).isFile())
            continue;
        m_carouseWidget->addImage(QImage(path), item.link);
        // Counts banners added, not listed: three items with one file missing give 2, and if all
        // are missing the carousel is hidden and not started.
        ++count;
    }
    m_hasCarousel = count > 0;
    m_carouseWidget->setVisible(m_hasCarousel);
    if (m_hasCarousel)
        m_carouseWidget->startCarousel();
}

void NxSDKLaunchContentWidget::refreshLayout()
{
    // The panel has a border and background of its own, so it is hidden when it would frame
    // nothing.
    if (m_leftPanel)
        m_leftPanel->setVisible(m_hasCarousel || m_hasTextInfo);
    if (m_textInfo)
        m_textInfo->adjustSize();
    if (m_leftContent) {
        // activate() recomputes the layout at once instead of waiting for the event loop, so the
        // size adjustment below works with current hints; updateGeometry() then tells the
        // enclosing layout that the hints may have changed.
        if (QLayout *layout = m_leftContent->layout())
            layout->activate();
        m_leftContent->updateGeometry();
    }
    if (m_leftPanel) {
        if (QLayout *layout = m_leftPanel->layout())
            layout->activate();
        m_leftPanel->adjustSize();
        m_leftPanel->updateGeometry();
    }
    updateGeometry();
}

void NxSDKLaunchContentWidget::paintEvent(QPaintEvent *event)
{
    // The page paints nothing itself.
    QWidget::paintEvent(event);
}

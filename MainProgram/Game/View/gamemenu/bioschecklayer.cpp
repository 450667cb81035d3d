/*
 * Shows the BIOS advisory as a card inside its parent, over a blurred picture of the page behind
 * it. setGuideUrl writes the texts and sets the height through relayout, so it comes before
 * showOverlay, which places the card and takes the picture before showing it. Resizes of the
 * parent arrive through an event filter, and a change of language through a delayed relayout; both
 * renew the picture if the card is visible. The backdrop and tint lie outside the layout and are
 * sized by fitLayers.
 */
#include "Game/View/gamemenu/bioschecklayer.h"

#include "CommonWidget/externallink.h"
#include "Game/View/gamemenu/advisoryparts.h"

#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteLabel;
using kite_components::KiteTextBrowser;

namespace {

constexpr int kWidth = 336;
constexpr int kRightGap = 60;
constexpr int kTopGap = 18;
const QString kText = QStringLiteral("#99FFFFFF");
const QString kTitle = QStringLiteral("Device configuration tips");

IconParams closeIcon(const QString &path)
{
    IconParams icon;
    icon.icon_path_ = path;
    icon.size_ = QSize(20, 20);
    return icon;
}

} // namespace

BIOSCheckLayer::BIOSCheckLayer(QWidget *parent)
    : BiosLayerView(parent)
{
    setObjectName(QStringLiteral("BIOSCheckLayer"));
    SetBorderColorParams(QStringLiteral("#303030"));
    SetBorderWidth(2);
    SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    SetClipEnable(true);

    backdrop = new QLabel(this);
    backdrop->setObjectName(QStringLiteral("BIOSCheckLayer_backdrop"));
    backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    backdrop->setScaledContents(true);
    auto *blur = new QGraphicsBlurEffect(backdrop);
    blur->setBlurRadius(8.0);
    backdrop->setGraphicsEffect(blur);
    tint = new KiteFrame(this);
    tint->setObjectName(QStringLiteral("BIOSCheckLayer_tint"));
    tint->setAttribute(Qt::WA_TransparentForMouseEvents);
    tint->SetBackgroundColorParams(QStringLiteral("#CC151515"));
    tint->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});

    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    buildHeader(layout);
    buildContent(layout);

    fitLayers();
    // From the bottom up the order is backdrop, tint, header, browser. stackUnder needs a sibling,
    // and header is one, being a child of the card too.
    backdrop->lower();
    tint->stackUnder(header);
    if (parent)
        parent->installEventFilter(this);
    // The widgets translate themselves first; the new height is taken on the next turn.
    connect(TranslationManager::instance(), &TranslationManager::sigLanguageChanged, this, [this] {
        // The card is the timer's context, so nothing runs if it is deleted before the timer
        // fires.
        QTimer::singleShot(0, this, [this] {
            titleLabel->SetText(kTitle);
            relayout();
        });
    });
    // Qt shows a child together with its parent unless it was hidden explicitly, so without this
    // the card could appear before showOverlay.
    hide();
}

BIOSCheckLayer::~BIOSCheckLayer() = default;

void BIOSCheckLayer::buildHeader(QLayout *layout)
{
    header = new KiteFrame(this);
    layout->addWidget(header);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *titleFrame = new KiteFrame(header);
    auto *titleColumn = new QVBoxLayout(titleFrame);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(4);
    titleLabel = new KiteLabel(titleFrame);
    titleLabel->SetBaseFont(12, QFont::Medium);
    titleLabel->SetTextColorParams(QStringLiteral("#E5FFFFFF"));
    titleColumn->addWidget(titleLabel);
    row->addWidget(titleFrame, 0, Qt::AlignLeft);
    row->addStretch(0);

    closeButton = new KiteIconButton(header);
    closeButton->clearFocus();
    closeButton->SetIconParams(closeIcon(QStringLiteral(":/kite_components/imgs/Close_Normal.png")));
    const IconParams hover = closeIcon(QStringLiteral(":/kite_components/imgs/Close_Hover.png"));
    closeButton->SetIconParams({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}}, hover);
    closeButton->SetIconParams({{KiteButton::Hover, Qt::Checked}, {KiteButton::Pressed, Qt::Checked}}, hover);
    closeButton->SetBaseIconSize(QSize(20, 20));
    row->addWidget(closeButton, 0, Qt::AlignTop);
    connect(closeButton, &KiteButton::clicked, this, [this] {
        // Hidden first, so a receiver of sClosed finds the card gone; the hide in updateBackdrop
        // sends no such signal.
        hide();
        emit sClosed();
    });
}

void BIOSCheckLayer::buildContent(QLayout *layout)
{
    // 304 is the card's 336 less the two side margins of 16. No layout is passed, so the browser
    // is added below.
    contentBrowser = advisory::addBrowser(nullptr, this, QStringLiteral("BIOSCheckLayer_contentBrowser"), 304, 12);
    contentBrowser->SetContextMenuDisabled(true);
    connectExternalLinks(contentBrowser);
    layout->addWidget(contentBrowser);
}

void BIOSCheckLayer::setGuideUrl(const QString &url)
{
    guideUrl = url;
    titleLabel->SetText(kTitle);
    // Setting the text drops every earlier fragment, so the fragments are never doubled.
    advisory::setBiosWarning(contentBrowser, kText);
    contentBrowser->InsertText(QStringLiteral("\n"), kText);
    contentBrowser->InsertText(QStringLiteral("You can"), kText);
    advisory::appendBiosGuide(contentBrowser, kText, guideUrl);
    relayout();
}

void BIOSCheckLayer::showOverlay()
{
    // The position comes first because the picture is cut from the place where the card will
    // stand.
    reposition();
    // Taken while the card is still hidden, so the picture shows only the page.
    updateBackdrop();
    raise();
    show();
}

void BIOSCheckLayer::relayout()
{
    if (contentBrowser)
        advisory::fitBrowserHeight(contentBrowser);
    if (QLayout *own = layout()) {
        // The browser's new height makes cached sizes stale; they are dropped before the size hint
        // is read.
        own->invalidate();
        own->activate();
    }
    adjustSize();
    const QSize hint = layout() ? layout()->sizeHint() : sizeHint();
    // The width is fixed, so the height alone follows the text; a hint of zero or less leaves the
    // old height.
    if (hint.height() > 0)
        setFixedHeight(hint.height());
    fitLayers();
    reposition();
    if (isVisible())
        updateBackdrop();
}

void BIOSCheckLayer::reposition()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const int x = parent->width() - width() - kRightGap;
    // A parent 1280 wide puts the card at 1280 - 336 - 60 = 884; one 380 wide would give -16, so
    // the card starts at 0.
    move(x > 0 ? x : 0, kTopGap);
}

void BIOSCheckLayer::updateBackdrop()
{
    if (!backdrop || width() <= 1 || height() <= 1)
        return;
    QWidget *top = window();
    if (top == this)
        return;
    // A visible card is taken out of the picture, or it would appear in its own backdrop. It is
    // shown again before the null test, so a failed grab leaves it visible with the old picture.
    const bool wasVisible = isVisible();
    if (wasVisible)
        hide();
    // Rendered from the widgets, not read from the screen: that works offscreen and on Wayland.
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    QPixmap picture = top->grab(area);
    if (wasVisible) {
        show();
        raise();
    }
    if (picture.isNull())
        return;
    // At ratio 1.25 a width of 336 takes 420 pixels. scaled counts in pixels, so the size is
    // multiplied by the ratio, and the ratio is set again so that the result measures 336 once
    // more.
    if (picture.deviceIndependentSize().toSize() != size()) {
        const qreal ratio = picture.devicePixelRatio();
        picture = picture.scaled(size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
    }
    backdrop->setPixmap(picture);
}

void BIOSCheckLayer::fitLayers()
{
    backdrop->setGeometry(rect());
    tint->setGeometry(rect());
}

bool BIOSCheckLayer::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when this event arrives, so reposition can read it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
        if (isVisible())
            updateBackdrop();
    }
    return BiosLayerView::eventFilter(watched, event);
}

void BIOSCheckLayer::resizeEvent(QResizeEvent *event)
{
    BiosLayerView::resizeEvent(event);
    // Moving the card sends no resize event, so this does not lead back here.
    fitLayers();
    reposition();
}

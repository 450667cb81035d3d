/*
 * Paints the strip's left graphic and framed logo and sets the cursor by the pointer's place over
 * the strip. logoArea is the shared source of geometry: painting, pointer handling and the timeout
 * call it, so a new logo size takes effect in all of them. The pointing hand is set in
 * onHoverTimeout after a single-shot delay, while an event filter on the top-level window drops a
 * pending check and resets the cursor when that window moves or resizes.
 */
#include "CommonWidget/gamebottombarwidget.h"

#include "resources/launcherimages.h"

#include "IconParams.h"
#include "KiteDrawing.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;

namespace {

constexpr int kHoverMs = 120;
const QPoint kLeftGraphicAt(32, 16);
const QSize kLeftGraphicSize(59, 24);
constexpr int kMarkerWidth = 14;
constexpr int kMarkerHeight = 2;

// To the nearest device pixel, halves away from zero, back in logical pixels.
qreal snapped(qreal logical, qreal ratio)
{
    return std::round(ratio * logical) / ratio;
}

QPoint rounded(const QPointF &point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

} // namespace

GameBottomBarWidget::GameBottomBarWidget(QWidget *parent) : BottomBarView(parent)
{
    LauncherImages::ensureRegistered();
    // Without mouse tracking, mouseMoveEvent would arrive only while a button is held down.
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MouseTracking);
    setFixedHeight(56);
    SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(kHoverMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &GameBottomBarWidget::onHoverTimeout);
    installHostWindowFilter();
}

GameBottomBarWidget::~GameBottomBarWidget()
{
    // The filter has to come off a window that outlives the strip; the QPointer is null if the
    // window went first.
    if (m_hostWindow)
        m_hostWindow->removeEventFilter(this);
}

void GameBottomBarWidget::installHostWindowFilter()
{
    // window() returns the strip itself while it has no parent, so it would then filter its own
    // events.
    QWidget *host = window();
    if (!host || host == m_hostWindow)
        return;
    if (m_hostWindow)
        m_hostWindow->removeEventFilter(this);
    m_hostWindow = host;
    m_hostWindow->installEventFilter(this);
}

void GameBottomBarWidget::setLogoPath(const QString &path)
{
    m_logoPath = path;
    update();
}

void GameBottomBarWidget::setLogoSize(const QSize &size)
{
    m_logoSize = size;
    update();
}

void GameBottomBarWidget::setGameIcon(const QString &path)
{
    m_gameIconPath = path;
}

void GameBottomBarWidget::setGameName(const QString &name)
{
    m_gameName = name;
}

QRect GameBottomBarWidget::logoArea() const
{
    // With a strip of 1280 x 56 and a logo of 40 x 40 this gives 48 x 48 at (616, 4).
    const int areaWidth = m_logoSize.width() + 8;
    const int areaHeight = m_logoSize.height() + 8;
    return QRect((width() - m_logoSize.width() - 8) / 2, (height() - m_logoSize.height() - 8) / 2,
                 areaWidth, areaHeight);
}

void GameBottomBarWidget::paintEvent(QPaintEvent *event)
{
    KiteFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    paintLeftGraphic(painter);
    if (m_logoPath.isEmpty())
        return;
    paintLogo(painter);
}

void GameBottomBarWidget::paintLeftGraphic(QPainter &painter)
{
    IconParams params;
    params.icon_path_ = QStringLiteral(":/images/svgs/bottom_lefticon.svg");
    params.size_ = kLeftGraphicSize;
    QImage graphic = kite_components::GetImage(params);
    if (graphic.isNull())
        return;
    graphic.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(kLeftGraphicAt, graphic);
}

void GameBottomBarWidget::paintLogo(QPainter &painter)
{
    const qreal ratio = devicePixelRatioF();
    const QRect outer = logoArea();
    const QRect inner = outer.adjusted(4, 4, -4, -4);

    const QPixmap logo(m_logoPath);
    if (!logo.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(inner), 8, 8);
        painter.setClipPath(clip);
        // Scaling is done in device pixels to stay sharp on dense screens; the floor of 1 keeps an
        // empty logo size from giving an empty target.
        const QSize target(std::max(1, int(std::lround(inner.width() * ratio))),
                           std::max(1, int(std::lround(inner.height() * ratio))));
        // Expanding fills the whole inner area and lets the longer side spill over: a 200 x 100
        // logo for 40 x 40 becomes 80 x 40 at ratio 1, and the clip cuts 20 from each end.
        QPixmap scaled = logo.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        const QSizeF logical = scaled.deviceIndependentSize();
        const QPointF centre = QRectF(inner).center();
        painter.drawPixmap(QPointF(centre.x() - logical.width() / 2, centre.y() - logical.height() / 2), scaled);
        painter.setClipping(false);
    }

    // The hole is cut out because the ring's colour is translucent and would tint the logo if laid
    // over it.
    QPainterPath ring;
    ring.addRoundedRect(QRectF(outer), 12, 12);
    QPainterPath hole;
    hole.addRoundedRect(QRectF(inner), 8, 8);
    painter.fillPath(ring.subtracted(hole), QColor(QStringLiteral("#3B7D7D7D")));

    painter.save();
    // For an outer left of 616 the marker would start at 633; at ratio 1.25 that is 791.25 device
    // pixels, snapped to 791, or 632.8 logical.
    const QRectF marker(snapped(outer.left() + (outer.width() - kMarkerWidth) * 0.5, ratio),
                        snapped(outer.top(), ratio), kMarkerWidth, kMarkerHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#FFD479")));
    painter.drawRoundedRect(marker, 1, 1);
    painter.restore();
}

void GameBottomBarWidget::followPointer(const QPointF &position)
{
    if (logoArea().contains(rounded(position)))
        m_hoverTimer.stop();
    else
        m_hoverTimer.start();
}

void GameBottomBarWidget::enterEvent(QEnterEvent *event)
{
    followPointer(event->position());
    QWidget::enterEvent(event);
}

void GameBottomBarWidget::mouseMoveEvent(QMouseEvent *event)
{
    followPointer(event->position());
    QWidget::mouseMoveEvent(event);
}

void GameBottomBarWidget::leaveEvent(QEvent *event)
{
    m_hoverTimer.start();
    QWidget::leaveEvent(event);
}

void GameBottomBarWidget::onHoverTimeout()
{
    // The position is read afresh, since the pointer may have moved on during the delay.
    if (logoArea().contains(mapFromGlobal(QCursor::pos())))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

bool GameBottomBarWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (m_hostWindow && watched == m_hostWindow
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        m_hoverTimer.stop();
        unsetCursor();
    }
    // The filter only watches: the base returns false, so the window still gets its event.
    return QObject::eventFilter(watched, event);
}

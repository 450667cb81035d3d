#include "Background/RasterVideoWidget.h"

#include "Background/BackgroundVideoWidget.h"
#include "Background/OverlayLayer.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTransform>
#include <QWindow>

namespace {

// Fewer rows than the raster engine shares out among threads (it does from 96 on).
constexpr int kBandRows = 64;

} // namespace

RasterVideoWidget::RasterVideoWidget(QWidget *parent)
    : QWidget(parent), shadowParams(BackgroundVideoWidget::defaultShadow()), overlay(new OverlayLayer(this))
{
    setObjectName(QStringLiteral("BackgroundVideoWidget"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

RasterVideoWidget::~RasterVideoWidget() = default;

void RasterVideoWidget::setShadowStyle(const kite_components::ShadowParams &params)
{
    shadowParams = params;
    backdrop = QImage();
    emit AvailableAreaChanged(availableRect().size());
    update();
}

QRect RasterVideoWidget::availableRect() const
{
    return BackgroundVideoWidget::availableRectFor(size(), shadowParams);
}

QRect RasterVideoWidget::frameTarget() const
{
    const QRect area = availableRect();
    if (frame.isNull() || !area.isValid())
        return {};
    return BackgroundVideoWidget::frameTarget(area, frame.size());
}

void RasterVideoWidget::onFrame(QImage image)
{
    frame = std::move(image);
    if (!presentFrame())
        update();
}

void RasterVideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit AvailableAreaChanged(availableRect().size());
}

const QImage &RasterVideoWidget::backdropImage()
{
    // The shadow and the rounded area cost more to paint than the frame: they are painted once
    // a size and shadow into an image that each paint copies.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (backdrop.size() != pixels || backdrop.devicePixelRatio() != ratio) {
        backdrop = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        backdrop.setDevicePixelRatio(ratio);
        QPainter layer(&backdrop);
        BackgroundVideoWidget::paintBackdrop(layer, size(), shadowParams);
    }
    return backdrop;
}

void RasterVideoWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintPicture(painter, event->region());
}

void RasterVideoWidget::paintPicture(QPainter &painter, const QRegion &exposed)
{
    const QImage &chrome = backdropImage();
    const QRect target = frameTarget();
    paintedTarget = target;
    // An opaque frame covers the backdrop under it; only the rest of it is copied.
    const bool opaque = !frame.isNull() && !frame.hasAlphaChannel();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRegion(opaque ? exposed - target : exposed);
    painter.drawImage(QPoint(0, 0), chrome);
    if (target.isEmpty())
        return;
    painter.setClipRegion(exposed & target);
    painter.setCompositionMode(opaque ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
    // The rounding: each corner square again, the backdrop with the frame clipped into it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect area = availableRect();
    for (const QRect &square : BackgroundVideoWidget::cornerSquares(area, shadowParams.radius_)) {
        if (square.intersects(target) && exposed.intersects(square))
            painter.drawImage(square.topLeft(), BackgroundVideoWidget::cornerPatch(chrome, square, area,
                                                                                    shadowParams.radius_, frame, target));
    }
}

bool RasterVideoWidget::presentFrame()
{
    if (!isVisible() || frame.isNull() || frameTarget() != paintedTarget || !overlay->ensure())
        return false;
    QWidget *top = window();
    QBackingStore *store = top->backingStore();
    const QPoint offset = mapTo(top, QPoint(0, 0));
    const QRect target = frameTarget().intersected(rect());
    const QRegion region = (QRegion(target.translated(offset)) & QRegion(top->rect())) - overlay->opaque();
    if (region.isEmpty())
        return true;
    store->beginPaint(region);
    {
        QPainter painter(store->paintDevice());
        const QImage &layer = overlay->image();
        const qreal ratio = layer.devicePixelRatio();
        const QRect bounds = region.boundingRect();
        // In bands: the raster engine hands a fill of more rows to its thread pool, whose
        // wake-ups cost more than the copying they share out.
        for (int top = bounds.top(); top <= bounds.bottom(); top += kBandRows) {
            const QRegion band = region & QRect(bounds.left(), top, bounds.width(), kBandRows);
            painter.setTransform(QTransform::fromTranslate(offset.x(), offset.y()));
            paintPicture(painter, band.translated(-offset));
            painter.resetTransform();
            painter.setClipRegion(band);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (const QRect &part : overlay->covered() & band)
                painter.drawImage(QRectF(part), layer,
                                  QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
        }
    }
    store->endPaint();
    store->flush(region, top->windowHandle());
    return true;
}

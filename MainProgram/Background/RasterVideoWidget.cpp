#include "Background/RasterVideoWidget.h"

#include "Background/BackgroundVideoWidget.h"

#include <QPainter>
#include <QResizeEvent>

RasterVideoWidget::RasterVideoWidget(QWidget *parent)
    : QWidget(parent), shadowParams(BackgroundVideoWidget::defaultShadow())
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

void RasterVideoWidget::onFrame(QImage image)
{
    frame = std::move(image);
    update();
}

void RasterVideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit AvailableAreaChanged(availableRect().size());
}

void RasterVideoWidget::paintEvent(QPaintEvent *)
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
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), backdrop);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    BackgroundVideoWidget::paintFrame(painter, size(), frame, shadowParams);
}

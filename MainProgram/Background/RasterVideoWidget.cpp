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
    QPainter painter(this);
    BackgroundVideoWidget::paintBackground(painter, size(), frame, shadowParams);
}

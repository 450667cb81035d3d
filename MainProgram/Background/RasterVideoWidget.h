#pragma once

#include "Background/BackgroundVideoSurface.h"

#include "ShadowParams.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

// The background layer painted through the window's raster surface instead of OpenGL, for
// displays whose OpenGL is a software rasteriser: there an OpenGL widget makes the rasteriser
// compose the whole window for every video frame, several cores' worth at 30 frames a second.
// It paints exactly what BackgroundVideoWidget paints and reports its content area the same way.
class RasterVideoWidget : public QWidget, public BackgroundVideoSurface
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RasterVideoWidget)

public:
    explicit RasterVideoWidget(QWidget *parent = nullptr);
    ~RasterVideoWidget() override;

    QWidget *widget() override { return this; }
    void setShadowStyle(const kite_components::ShadowParams &params) override;
    QRect availableRect() const override;
    QImage currentFrame() const override { return frame; }

public slots:
    void onFrame(QImage frame) override;

signals:
    void AvailableAreaChanged(QSize area);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QImage frame;
    kite_components::ShadowParams shadowParams;
    // The clear, the shadow and the black area at the widget's size in device pixels.
    QImage backdrop;
};

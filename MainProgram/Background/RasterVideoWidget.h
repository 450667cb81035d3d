#pragma once

#include "Background/BackgroundVideoSurface.h"

#include "ShadowParams.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>

class OverlayLayer;

// The background layer painted through the window's raster surface instead of OpenGL, for
// displays whose OpenGL is a software rasteriser: there an OpenGL widget makes the rasteriser
// compose the whole window for every video frame, several cores' worth at 30 frames a second.
// It paints exactly what BackgroundVideoWidget paints and reports its content area the same way.
//
// A new frame is not a repaint of the window: the widgets over the background (the pages, the
// bars) have not changed, so the frame is composed with an image of them (OverlayLayer) straight
// into the window's backing store and flushed, and none of them paints. Whenever anything in the
// window asks for a repaint, the window paints as usual and the image is rendered again.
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
    const QImage &backdropImage();
    // The background within exposed (in this widget's coordinates): the backdrop, the frame over
    // it and the rounded corners.
    void paintPicture(QPainter &painter, const QRegion &exposed);
    // Composes the frame with the widgets above it into the window's backing store and shows
    // it; false where the window has to paint it instead.
    bool presentFrame();
    QRect frameTarget() const;

    QImage frame;
    kite_components::ShadowParams shadowParams;
    // The clear, the shadow and the black area at the widget's size in device pixels.
    QImage backdrop;
    OverlayLayer *overlay;
    // Where the last painted frame lay: a frame of another shape needs the whole background.
    QRect paintedTarget;
};

#pragma once

#include "Background/BackgroundVideoSurface.h"

#include "ShadowParams.h"

#include <QImage>
#include <QOpenGLWidget>

#include <memory>
#include <QRect>
#include <QSize>

class QPainter;
class VideoPlanesPainter;

// The main window's lowest layer: the window's soft outer shadow, a black rounded content area
// and inside it the picture handed in through onFrame (a video frame or a still), fitted and
// centred. It reports the size of its content area so that frames can be made at that size.
// Mouse input passes through to what lies behind it.
class BackgroundVideoWidget : public QOpenGLWidget, public BackgroundVideoSurface
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundVideoWidget)

public:
    explicit BackgroundVideoWidget(QWidget *parent = nullptr);
    ~BackgroundVideoWidget() override;

    QWidget *widget() override { return this; }
    void setShadowStyle(const kite_components::ShadowParams &params) override;

    QRect availableRect() const override;
    void emitAvailableArea();
    QImage currentFrame() const override;
    // Pictures come as their planes and are converted by a shader while they are drawn: the
    // decoder's thread converts nothing and the GUI thread copies no image.
    bool showsPlanes() const override { return true; }
    const kite_components::ShadowParams &shadowStyle() const { return shadowParams; }

    // Paints one whole background of the given size: the transparent clear, the shadow, the
    // black rounded area and the fitted frame.
    static void paintBackground(QPainter &painter, QSize size, const QImage &frame,
                                kite_components::ShadowParams &shadow);
    // Its two layers: the transparent clear, the shadow and the black rounded area, which change
    // only with the size and the shadow; and the fitted frame clipped to the rounded area.
    static void paintBackdrop(QPainter &painter, QSize size, kite_components::ShadowParams &shadow);
    static void paintFrame(QPainter &painter, QSize size, const QImage &frame,
                           const kite_components::ShadowParams &shadow);
    static QRect availableRectFor(QSize size, const kite_components::ShadowParams &shadow);
    // Where a picture of the given size is shown in the area: fitted, keeping its aspect, centred.
    static QRect frameTarget(QRect area, QSize picture);
    // The squares in the area's corners that hold all of its rounding; none without rounding.
    static QList<QRect> cornerSquares(QRect area, const kite_components::RadiusParams &radius);
    // One corner square as it is shown: the background without a picture (backdrop, at its own
    // device pixel ratio) with the picture, drawn at target, clipped to the rounded area.
    static QImage cornerPatch(const QImage &backdrop, QRect square, QRect area,
                              const kite_components::RadiusParams &radius, const QImage &frame, QRect target);
    static kite_components::ShadowParams defaultShadow();

    // Whether an OpenGL context can be made current here; without one the widget cannot be put
    // on a screen (the offscreen platform, a display without GLX). Checked once.
    static bool openGLAvailable();
    // Whether that OpenGL is a software rasteriser (no graphics hardware behind it), where the
    // raster surface paints the background for a fraction of the processor time.
    static bool softwareOpenGL();
    // Whether OpenGL here could only be a software rasteriser, known without starting OpenGL
    // (which loads the rasteriser and its compiler, tens of megabytes): Mesa is told to render
    // in software, or the machine has no graphics device to render on.
    static bool softwareOpenGLOnly();

    // Tuning for measurements only: whether the window's update requests force a framebuffer
    // resize (on by default on Windows only).
    static void setForcedResizeEnabled(bool enabled);

public slots:
    void onFrame(QImage frame) override;
    void onPlanes(VideoPlanes planes) override;

signals:
    void AvailableAreaChanged(QSize area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    // The background without a picture, painted once a size and shadow on the CPU: drawn as
    // one image, it costs the OpenGL side a single shader and blend state, where painting it
    // with OpenGL took a shader for each gradient, the clip and the fills (with a software
    // rasteriser, compiling those held up the window's first frame).
    const QImage &chromeImage();
    // The planes fitted into the area through the shader, over the chrome; false where the
    // shader cannot draw them.
    bool paintPlanes(QPainter &painter, QRect area);

    // Draws the planes, in the widget's context; gone with the context.
    void releasePlanesPainter();

    QImage frame;
    // The picture as planes; when set, frame is null.
    VideoPlanes planes;
    std::unique_ptr<VideoPlanesPainter> planesPainter;
    QImage chrome;
    QSize chromeSize;
    kite_components::ShadowParams shadowParams;
    QWidget *watchedWindow = nullptr;
    bool inForcedResize = false;
};

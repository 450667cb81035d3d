#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>

class QWidget;

// The widgets that lie over a background widget in its window (its later siblings and all
// their children), rendered into a transparent image of the window's size, so that a new
// background picture can be composed with that image instead of repainting each of them.
// Whatever the window paints of itself (every paint event in it) is rendered again into the
// image before it is used next: what changed on screen changes in the image.
class OverlayLayer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayLayer)

public:
    explicit OverlayLayer(QWidget *background);
    ~OverlayLayer() override;

    // Brings the image up to date; false where composing cannot stand in for the window's own
    // painting (no window on screen yet, a widget above with a native window or an OpenGL
    // surface of its own).
    bool ensure();
    // The image, in the window's coordinates at its device pixel ratio.
    const QImage &image() const { return layer; }
    // The part of the window the image is not transparent in, in the window's coordinates.
    const QRegion &covered() const { return coverage; }
    // The rectangles of the widgets above that paint all of their pixels themselves: nothing
    // behind them shows, and the window may move their pixels without repainting them
    // (scrolling), so a composed picture must leave them alone.
    const QRegion &opaque() const { return opaqueArea; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *window);
    bool composable() const;
    void render(const QRegion &area);
    void cover(const QRect &area);
    QRegion opaqueWidgets() const;

    QWidget *background;
    QPointer<QWidget> watched;
    QImage layer;
    QRegion coverage;
    QRegion opaqueArea;
    // What the window painted since the image was last rendered, in its coordinates.
    QRegion dirty;
    bool whole = true;
    bool rendering = false;
    bool canCompose = false;
};

#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>

class QWidget;

// The widgets that lie over a background widget in its window (its later siblings and all
// their children), rendered once into a transparent image of the window's size, so that a new
// background picture can be composed with that image instead of repainting each of them.
// The image is stale from the moment the window is asked to repaint anything (every update()
// in it ends in one repaint request to the window) until it is rendered again.
class OverlayLayer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayLayer)

public:
    explicit OverlayLayer(QWidget *background);
    ~OverlayLayer() override;

    // Renders the image again when it is stale; false where composing cannot stand in for the
    // window's own painting (no window on screen yet, a widget above with a native window or
    // an OpenGL surface of its own).
    bool ensure();
    // The image, in the window's coordinates at its device pixel ratio.
    const QImage &image() const { return layer; }
    // The part of the window the image is not transparent in, in the window's coordinates.
    const QRegion &covered() const { return coverage; }
    bool stale() const { return isStale; }
    void invalidate() { isStale = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *window);
    bool composable() const;
    void render();
    QRegion coveredTiles() const;

    QWidget *background;
    QPointer<QWidget> watched;
    QImage layer;
    QRegion coverage;
    bool isStale = true;
    bool canCompose = false;
};

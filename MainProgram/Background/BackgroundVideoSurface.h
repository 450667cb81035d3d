#pragma once

#include "Background/VideoPlanes.h"
#include "MainWindow/BackgroundVideoView.h"

#include <QImage>
#include <QRect>

// What the media controller drives in a background widget, whichever way the widget paints:
// its content area and the picture to show. Each such widget also declares the signal
// AvailableAreaChanged(QSize) for every new size of its content area (the controller connects
// it by its signature, the classes having no QObject base in common but QWidget).
class BackgroundVideoSurface : public BackgroundVideoView
{
public:
    // The widget's rectangle without the shadow widths.
    virtual QRect availableRect() const = 0;
    // Shows the picture (implicitly shared, no copy of the pixels) at the next paint.
    virtual void onFrame(QImage frame) = 0;
    // The picture being shown; null before the first.
    virtual QImage currentFrame() const = 0;
    // Whether the widget converts pictures from their planes itself, so that the decoder can
    // hand them on as they come out of it; the others are given converted frames.
    virtual bool showsPlanes() const { return false; }
    virtual void onPlanes(VideoPlanes planes) { onFrame(planes.toImage()); }
};

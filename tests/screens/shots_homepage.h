#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class BackdropBlurFrame;
class QWidget;

// The home page's shots: its content over the window's background, the bottom strip, and the
// background layer painted on images.
namespace shots {

// A stand-in for the home page's background: a dusk sky, hills and a few lights, enough
// detail for a blur to show.
QImage landscape(const QSize &size);

// The blurred frame behind the bottom strip, set up as the main window sets it up: radius 2,
// rounded lower corners and a dark tint from top to bottom in the frame's own coordinates.
BackdropBlurFrame *bottomBarFrame(QWidget *parent, const QRect &geometry);

// The background as the widget paints it: a 2:1 picture in a 4:3 area ("background_letterbox")
// and no picture at all ("background_no_frame").
void backgroundLetterbox();
void backgroundNoFrame();

// The home page where the main window holds it, with or without its carousel and its text
// tabs, in the language, saved as name; pictures go to dir.
void homePage(const QString &language, bool carousel, bool texts, const QString &name, const QString &dir);

// The bottom band of the main window: the blurred, tinted frame and the strip in it
// ("bottom_bar").
void bottomBar();

} // namespace shots

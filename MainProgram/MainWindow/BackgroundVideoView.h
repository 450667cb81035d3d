#pragma once

#include "ShadowParams.h"

class QWidget;

// The main window's lowest layer: the surface that paints the background picture or video and
// the window's shadow. Not a widget class of its own, so that the surface may be any kind of
// widget (an OpenGL one among them); widget() is the widget itself, a child of the window.
class BackgroundVideoView
{
public:
    virtual ~BackgroundVideoView() = default;

    virtual QWidget *widget() = 0;
    // Copies the window's shadow parameters and repaints.
    virtual void setShadowStyle(const kite_components::ShadowParams &params) = 0;
};

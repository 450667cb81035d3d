#pragma once

#include "widgetry_global.h"

#include <QPoint>

class QWidget;

namespace kite_components {

// Where a top-level window really is on the screen. Under a reparenting window manager Qt may
// not have heard where the window manager put a window (openbox with picom leaves Qt believing
// a window it placed sits at 0,0); on X11 the X server is asked. Elsewhere, and when the server
// cannot tell, Qt's own idea of the window's place.
class WIDGETRY_EXPORT WindowSystemGeometry
{
public:
    static QPoint screenOrigin(const QWidget *topLevel);
};

} // namespace kite_components

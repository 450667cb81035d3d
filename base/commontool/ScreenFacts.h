#pragma once

#include "groundkit_global.h"

#include <QSize>

// The primary screen's size in pixels and its diagonal in inches, for threads that must not
// touch QScreen (the event tracker): a small cache written on the application's thread when a
// screen is added or removed, the primary screen changes, or its geometry or physical size
// changes, and read from any thread.
class GROUNDKIT_EXPORT ScreenFacts
{
public:
    // Connects the cache to the screen signals and fills it. On the application's thread it
    // runs at once; from another thread it is queued there (the cache reads zero until then).
    // Without a GUI application it does nothing. Calling it again changes nothing.
    static void install();
    // Zero (and 0.0) until installed or when there is no screen; install() is queued on the
    // first read.
    static QSize resolution();
    static double diagonalInches();
};

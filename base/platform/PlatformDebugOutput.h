#pragma once

#include "groundkit_global.h"

#include <QByteArray>

#include <functional>

// The Linux form of the debugger output (OutputDebugStringA): measurement lines that belong to
// no log file go to standard error, each in one write(2), so lines of several threads or
// processes sharing the descriptor never interleave.
class GROUNDKIT_EXPORT PlatformDebugOutput
{
public:
    // Writes text as it stands (the caller ends it with its line feed).
    static void write(const char *text);

    // Tests take the lines instead of standard error while a capture is installed; an empty
    // function gives them back to standard error. The capture may be called from any thread.
    using Capture = std::function<void(const QByteArray &text)>;
    static void setCapture(Capture capture);
};

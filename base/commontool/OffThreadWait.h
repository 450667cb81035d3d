#pragma once

#include "groundkit_global.h"

#include <functional>

// Runs blocking work (a file write that syncs, a reading of every process) on a thread of its
// own while the calling thread keeps turning its event loop: a window keeps painting and its
// timers keep running. User input waits meanwhile, so the caller's flow goes on in one piece
// once the work has ended, as if the work had run in place.
class GROUNDKIT_EXPORT OffThreadWait
{
public:
    static void run(const std::function<void()> &work);
};

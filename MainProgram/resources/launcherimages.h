#pragma once

// The main program's own pictures (":/images/svgs/...", ":/images/imgs/..."). They live in the
// static launcher library, whose linker would drop their registration unless something calls
// it; every widget that shows one of them calls this first.
class LauncherImages
{
public:
    // Registers the pictures once per process; safe to call from any thread.
    static void ensureRegistered();
};

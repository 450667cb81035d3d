#pragma once

// The top bar's and the customer-service button's pictures (":/images/imgs/topbar/...",
// ":/images/svgs/...") live in the static launcher library, whose linker would drop their
// registration unless something calls it; every widget that shows one of them calls this first.
class TopBarImages
{
public:
    // Registers the pictures once per process; safe to call from any thread.
    static void ensureRegistered();
};

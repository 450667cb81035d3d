#pragma once

// The resources of the home-page content (the built-in configuration document and the
// social-media icons) live in the static launcher library, whose linker would drop their
// registration unless something calls it. Every reader of those paths calls this first.
class ContentResources
{
public:
    // Registers the resources once per process; safe to call from any thread.
    static void ensureRegistered();
};

// Linked, in AddressSanitizer builds only, into every test program and the programs that can draw
// through OpenGL on Xvfb (the launcher, the updater): see veldmark_keep_gl_driver.
//
// Mesa's driver (swrast_dri.so) keeps a few blocks of its own in its static data and does not
// free them when libGL unloads it, as the X connection closes at exit. LeakSanitizer then sees
// them as leaked, allocated from a module it can no longer name, so no suppression can hold them.
// Kept mapped to the end, the driver's data still refers to its blocks, and every other leak is
// still reported. A dlclose of the program's own comes before the C library's (and the
// sanitizer's); every other module is unloaded as before.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

// Seen by the libraries, though the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) int dlclose(void *handle)
{
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name
        && std::strstr(map->l_name, "/dri/") && std::strstr(map->l_name, "_dri.so")) {
        return 0;
    }
    using Close = int (*)(void *);
    static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    return next(handle);
}

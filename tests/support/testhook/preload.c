/* Preloaded into every process of a driven run: it loads the Qt hook only into the suite's own
 * programs, so children that are not ours (7zz, sh, the game, curl) carry nothing of Qt. It links
 * nothing but the C library and does nothing unless VELDMARK_TEST_HOOK names the hook's folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *const hooked_programs[] = {
    "VeldmarkLauncherGlobal", "Update", "Installer", "Uninstaller", "VeldmarkMonitorGlobal", "bare_window", NULL,
};

/* The installer runs under its download name, which carries the click id it reports. */
static const char installer_download_prefix[] = "Veldmark_Installer_";

static const char hook_library[] = "libveldmark_testhook.so";

static int is_hooked_program(const char *exe)
{
    const char *slash = strrchr(exe, '/');
    const char *name = slash ? slash + 1 : exe;
    if (strncmp(name, installer_download_prefix, sizeof installer_download_prefix - 1) == 0)
        return 1;
    for (const char *const *known = hooked_programs; *known; ++known) {
        if (strcmp(name, *known) == 0)
            return 1;
    }
    return 0;
}

/* The Qt hook lies beside this library. */
static int hook_path(char *out, size_t size)
{
    Dl_info self;
    if (!dladdr((void *)&is_hooked_program, &self) || !self.dli_fname)
        return 0;
    const char *slash = strrchr(self.dli_fname, '/');
    const size_t folder = slash ? (size_t)(slash - self.dli_fname) + 1 : 0;
    if (folder + sizeof hook_library > size)
        return 0;
    memcpy(out, self.dli_fname, folder);
    memcpy(out + folder, hook_library, sizeof hook_library);
    return 1;
}

__attribute__((constructor)) static void load_hook(void)
{
    const char *folder = getenv("VELDMARK_TEST_HOOK");
    if (!folder || !*folder)
        return;
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return;
    exe[length] = '\0';
    if (!is_hooked_program(exe))
        return;
    char library[PATH_MAX];
    if (hook_path(library, sizeof library))
        dlopen(library, RTLD_NOW | RTLD_GLOBAL);
}

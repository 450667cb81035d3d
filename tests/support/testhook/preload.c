/* Preloaded into every process of a driven run: it loads the Qt hook only into the suite's own
 * programs, so children that are not ours (7zz, sh, the game, curl) carry nothing of Qt. It links
 * nothing but the C library and does nothing unless VELDMARK_TEST_HOOK names the hook's folder.
 *
 * It also holds an open of a file a test names, so that a test can stop a program at a point of
 * its work by an event instead of by luck of timing: while "<hook folder>/hold-open" has a line
 * "<program name> <absolute path>", the thread of that program that opens exactly that path
 * waits inside open() (the program's other threads run on), and "<hook folder>/held.<pid>" says
 * that it does. Once the line is gone the open goes ahead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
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

/* ---- Holding an open ------------------------------------------------------------------------ */

static const char hold_file_name[] = "hold-open";
static const char held_prefix[] = "held.";

/* The program's own name, as the hold file names it; empty when unknown. */
static const char *own_name(void)
{
    static char name[PATH_MAX];
    static int known;
    if (!known) {
        char exe[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (length > 0) {
            exe[length] = '\0';
            const char *slash = strrchr(exe, '/');
            snprintf(name, sizeof name, "%s", slash ? slash + 1 : exe);
        }
        known = 1;
    }
    return name;
}

/* The raw system call: the shim's own reads must not pass through its open(). */
static int raw_open(const char *path, int flags, mode_t mode)
{
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}

/* True while the hold file has the line "<this program> <path>". */
static int hold_listed(const char *folder, const char *path)
{
    char file[PATH_MAX];
    if (snprintf(file, sizeof file, "%s/%s", folder, hold_file_name) >= (int)sizeof file)
        return 0;
    const int fd = raw_open(file, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    char text[8192];
    ssize_t length = 0;
    for (ssize_t got; length < (ssize_t)sizeof text - 1
                      && (got = read(fd, text + length, sizeof text - 1 - (size_t)length)) > 0;)
        length += got;
    close(fd);
    text[length < 0 ? 0 : length] = '\0';
    const char *name = own_name();
    const size_t name_length = strlen(name);
    for (char *line = text, *next; line && *line; line = next) {
        next = strchr(line, '\n');
        if (next)
            *next++ = '\0';
        if (name_length && strncmp(line, name, name_length) == 0 && line[name_length] == ' '
            && strcmp(line + name_length + 1, path) == 0)
            return 1;
    }
    return 0;
}

static void mark_held(const char *folder, const char *path, int held)
{
    char file[PATH_MAX];
    if (snprintf(file, sizeof file, "%s/%s%d", folder, held_prefix, (int)getpid()) >= (int)sizeof file)
        return;
    if (!held) {
        unlink(file);
        return;
    }
    const int fd = raw_open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, path, strlen(path));
    (void)written;
    close(fd);
}

static void hold_if_listed(const char *path)
{
    const char *folder = getenv("VELDMARK_TEST_HOOK");
    if (!folder || !*folder || !path || path[0] != '/')
        return;
    char file[PATH_MAX];
    if (snprintf(file, sizeof file, "%s/%s", folder, hold_file_name) >= (int)sizeof file
        || access(file, F_OK) != 0 || !hold_listed(folder, path))
        return;
    const int saved = errno;
    mark_held(folder, path, 1);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (hold_listed(folder, path))
        nanosleep(&pause, NULL);
    mark_held(folder, path, 0);
    errno = saved;
}

/* The build hides symbols by default: the wrappers must be seen to take the C library's place. */
#define EXPORTED __attribute__((visibility("default")))

static mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

EXPORTED int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    hold_if_listed(path);
    return raw_open(path, flags, mode);
}

EXPORTED int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    hold_if_listed(path);
    return raw_open(path, flags, mode);
}

EXPORTED int __open_2(const char *path, int flags)
{
    hold_if_listed(path);
    return raw_open(path, flags, 0);
}

EXPORTED int __open64_2(const char *path, int flags)
{
    hold_if_listed(path);
    return raw_open(path, flags, 0);
}

// openat and openat64 are the same call on a 64-bit system.
static int open_at(int dirfd, const char *path, int flags, mode_t mode)
{
    if (dirfd == AT_FDCWD)
        hold_if_listed(path);
    return (int)syscall(SYS_openat, dirfd, path, flags, mode);
}

EXPORTED int openat(int dirfd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_at(dirfd, path, flags, mode);
}

EXPORTED int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_at(dirfd, path, flags, mode);
}

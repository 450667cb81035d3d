/* The start stub: the one fixed file in the install root. It starts the main program of the
 * version it was built for, from the version folder beside itself, hands on its own arguments
 * unchanged and ends at once. It links nothing but the C library. */
#define _GNU_SOURCE
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef STUB_VERSION_FOLDER
#error "STUB_VERSION_FOLDER must name the version folder"
#endif
#ifndef STUB_MAIN_PROGRAM
#error "STUB_MAIN_PROGRAM must name the main program"
#endif

extern char **environ;

/* The folder of the stub's own file, without the last "/": "/opt/Root" for "/opt/Root/Launcher".
 * False when the path of the file does not fit the buffer. */
static int ownFolder(char *folder, size_t size)
{
    ssize_t length = readlink("/proc/self/exe", folder, size);
    if (length <= 0 || (size_t)length >= size)
        return 0;
    folder[length] = '\0';
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
    return 1;
}

/* "<folder>/<version>" and "<folder>/<version>/<main program>"; false when they do not fit. */
static int targetPaths(const char *folder, char *versionFolder, char *target, size_t size)
{
    int written = snprintf(versionFolder, size, "%s/%s", folder, STUB_VERSION_FOLDER);
    if (written < 0 || (size_t)written >= size)
        return 0;
    written = snprintf(target, size, "%s/%s", versionFolder, STUB_MAIN_PROGRAM);
    return written >= 0 && (size_t)written < size;
}

/* Starts target in its folder, with target in the place of the program name before the stub's
 * own arguments (arguments[0] is overwritten); no wait. */
static int startTarget(const char *versionFolder, char *target, char **arguments)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    int ok = posix_spawn_file_actions_addchdir_np(&actions, versionFolder) == 0;
    if (ok) {
        pid_t pid;
        arguments[0] = target;
        ok = posix_spawn(&pid, target, &actions, NULL, arguments, environ) == 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

int main(int argc, char **argv)
{
    char *noArguments[2] = {NULL, NULL};
    char **arguments = argc > 0 ? argv : noArguments;
    char folder[PATH_MAX];
    char versionFolder[PATH_MAX];
    char target[PATH_MAX];
    int started = ownFolder(folder, sizeof folder)
                  && targetPaths(folder, versionFolder, target, sizeof target)
                  && startTarget(versionFolder, target, arguments);
    if (!started) {
        static const char message[] = "Failed to start process!\n";
        fputs(message, stderr);
    }
    return 0;
}

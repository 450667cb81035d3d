/*
 * Gives the engine its POSIX file operations: path arithmetic on plain strings, and file changes
 * that report failure through the result and errno. Queries call stat directly, while removals,
 * renames and new folders go to FileSeam::current(), whose error numbers setErrno turns into errno
 * and a bool. The path functions build on one another: availableSpace climbs with parentPath,
 * which relies on absolutePath, which normalises the text. Nothing is kept between calls apart
 * from the one mutex that folderChangeMutex hands out.
 */
#include "DownloadFiles.h"

#include "FileSeam.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace downloadfs {

namespace {

bool statPath(const std::string &path, struct stat &info)
{
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Turns an error number into the helpers' bool result. Calling it last, after any close, keeps the
// cleanup from overwriting the errno the caller will read; 0 means success and sets errno to 0
// too.
bool setErrno(int error)
{
    errno = error;
    return error == 0;
}

bool copyInto(int in, int out)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // write may take fewer bytes than offered, so the rest is written from where it stopped:
        // of 1000 bytes read, a write of 600 is followed by one of the 400 at offset 600. A call
        // interrupted by a signal is repeated.
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// rename(2) cannot cross file systems: copy into a sibling of the target, sync it, then rename
// it over the target so a reader never sees a partial copy.
bool copySyncRename(const std::string &from, const std::string &to)
{
    const std::string staging = to + ".fcmove";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_TRUNC empties a staging file left under this name by an earlier move, so a shorter copy
    // cannot keep its old tail.
    const int out = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return setErrno(error);
    }
    bool ok = copyInto(in, out) && ::fsync(out) == 0;
    // errno is saved before either close can change it. The close of the copy is checked as well,
    // because a write error may only surface there.
    int error = ok ? 0 : errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        error = FileSeam::current().renameFile(staging, to);
        ok = error == 0;
    }
    if (!ok) {
        ::unlink(staging.c_str());
        return setErrno(error);
    }
    // The target is already complete here, so the move counts as done even if the source cannot be
    // removed and stays behind.
    FileSeam::current().removeFile(from);
    return true;
}

// An absolute path without empty, "." or ".." parts (nor a closing separator) is its own
// normal form; most paths the engine sees are, and they are spared the splitting.
bool isNormal(const std::string &absolute)
{
    if (absolute.empty() || absolute.front() != '/')
        return false;
    if (absolute.size() == 1)
        return true;
    size_t pos = 1;
    // The bound includes size() itself so that a closing separator is seen as one more, empty
    // part: in "/a/" the last round starts at 3, finds length 0 and returns false. A name such as
    // "..." passes, since only the lengths 1 and 2 are checked for dots.
    while (pos <= absolute.size()) {
        size_t next = absolute.find('/', pos);
        if (next == std::string::npos)
            next = absolute.size();
        const size_t length = next - pos;
        if (length == 0 || (absolute[pos] == '.' && (length == 1 || (length == 2 && absolute[pos + 1] == '.'))))
            return false;
        pos = next + 1;
    }
    return true;
}

std::string normalise(const std::string &absolute)
{
    if (isNormal(absolute))
        return absolute;
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= absolute.size()) {
        size_t next = absolute.find('/', pos);
        if (next == std::string::npos)
            next = absolute.size();
        const std::string part = absolute.substr(pos, next - pos);
        // A ".." drops the part before it and is ignored at the root: "/a/./b//../c" becomes
        // "/a/c" and "/../x" becomes "/x". This is done on the text alone, so symbolic links are
        // not followed.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string result;
    for (const std::string &part : parts)
        result += '/' + part;
    return result.empty() ? std::string("/") : result;
}

} // namespace

bool fileExists(const std::string &path)
{
    struct stat info {};
    return statPath(path, info);
}

bool isRegularFile(const std::string &path)
{
    struct stat info {};
    return statPath(path, info) && S_ISREG(info.st_mode);
}

int64_t fileSize(const std::string &path)
{
    struct stat info {};
    if (!statPath(path, info) || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

bool deleteFile(const std::string &path)
{
    if (path.empty())
        return false;
    return setErrno(FileSeam::current().removeFile(path));
}

bool moveFileReplace(const std::string &from, const std::string &to)
{
    if (from.empty() || to.empty())
        return false;
    const int error = FileSeam::current().renameFile(from, to);
    if (error == EXDEV)
        return copySyncRename(from, to);
    return setErrno(error);
}

std::string absolutePath(const std::string &path)
{
    if (path.empty())
        return {};
    if (path.front() == '/')
        return normalise(path);
    std::vector<char> cwd(4096);
    // Without a working folder the path is returned as it came, still relative, so callers cannot
    // count on a leading separator.
    if (!::getcwd(cwd.data(), cwd.size()))
        return path;
    return normalise(std::string(cwd.data()) + '/' + path);
}

std::string parentPath(const std::string &path)
{
    std::string absolute = absolutePath(path);
    while (!absolute.empty() && absolute.back() == '/')
        absolute.pop_back();
    // Of "/a/b/" the parent is "/a", and of "/a" it is "/". The root itself was stripped to
    // nothing above, finds no separator and yields an empty string, which is what ends the climb
    // in availableSpace.
    const size_t separator = absolute.rfind('/');
    if (separator == std::string::npos)
        return {};
    if (separator == 0)
        return "/";
    return absolute.substr(0, separator);
}

std::string fileNamePart(const std::string &path)
{
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string joinPath(const std::string &a, const std::string &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    if (a.back() == '/')
        return a + b;
    return a + '/' + b;
}

bool createDirectories(const std::string &path)
{
    if (path.empty())
        return false;
    // The common case, a folder that is already there, costs one stat and no failing mkdir.
    struct stat existing {};
    if (statPath(path, existing) && S_ISDIR(existing.st_mode))
        return true;
    // Starting behind the leading separator makes the first folder "/a" instead of an empty name.
    // Each round then takes a longer prefix, so parents are made before their children; after a
    // failure the folders made so far remain.
    size_t pos = path.front() == '/' ? 1 : 0;
    for (;;) {
        const size_t next = path.find('/', pos);
        const std::string folder = path.substr(0, next);
        if (!folder.empty() && folder != "/" && (next == std::string::npos || next > pos)) {
            const int error = FileSeam::current().makeDirectory(folder);
            struct stat info {};
            // The folder may have been there before or been made by another thread meanwhile; both
            // are fine as long as it is a folder and not a file of that name.
            if (error == EEXIST) {
                if (!statPath(folder, info) || !S_ISDIR(info.st_mode))
                    return setErrno(ENOTDIR);
            } else if (error != 0) {
                return setErrno(error);
            }
        }
        if (next == std::string::npos)
            return true;
        pos = next + 1;
    }
}

bool listFolder(const std::string &folder, std::vector<std::string> &names)
{
    names.clear();
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return errno == ENOENT;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

int64_t availableSpace(const std::string &path)
{
    std::string current = absolutePath(path);
    if (current.empty())
        current = path;
    for (int attempt = 0; attempt < 32; ++attempt) {
        int error = 0;
        const int64_t free = FileSeam::current().freeSpace(current, &error);
        if (free >= 0)
            return free;
        // Any failure moves one level up, so a target whose folders are not made yet is measured
        // on the nearest ancestor that answers. The climb ends at the root or after 32 levels.
        const std::string parent = parentPath(current);
        if (parent.empty() || parent == current)
            return -1;
        current = parent;
    }
    return -1;
}

bool syncFile(const std::string &path)
{
    int error = 0;
    FILE *file = FileSeam::current().openFile(path, "rbe", &error);
    if (!file)
        return setErrno(error);
    // A read-only descriptor is enough, as fsync works on the file and not on what this descriptor
    // wrote.
    error = FileSeam::current().syncDescriptor(::fileno(file));
    std::fclose(file);
    return setErrno(error);
}

bool canOpenForDelete(const std::string &path)
{
    return !FileSeam::current().isLockedByOther(path);
}

bool waitFileAvailable(const std::string &path, int milliseconds)
{
    if (path.empty() || milliseconds < 0 || !isRegularFile(path))
        return false;
    const std::string absolute = absolutePath(path);
    if (milliseconds == 0)
        return canOpenForDelete(absolute);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (canOpenForDelete(absolute))
        return true;
    int step = 20;
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed >= milliseconds)
            return false;
        // The pause never outlasts the time left: with 100 ms the pauses are about 20, 40 and then
        // 40 instead of 80, followed by one last check.
        const int remaining = milliseconds - static_cast<int>(elapsed);
        FileSeam::current().sleepMs(std::max(1, std::min(remaining, step)));
        if (canOpenForDelete(absolute))
            return true;
        step = std::min(step * 2, 400);
    }
}

std::mutex &folderChangeMutex()
{
    // One mutex serves the whole process, whatever the folder; its first use creates it, which C++
    // makes thread-safe for a local static.
    static std::mutex mutex;
    return mutex;
}

bool isDiskFullError(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

} // namespace downloadfs

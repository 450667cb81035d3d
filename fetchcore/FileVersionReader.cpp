#include "FileVersionReader.h"

#include "DownloadFiles.h"

#include <cstdio>
#include <cstring>
#include <vector>

#ifndef FETCHCORE_VERSION_TEXT
#define FETCHCORE_VERSION_TEXT "0.0.0.0"
#endif

// The marker itself: kept in the file even though nothing refers to it.
extern "C" __attribute__((used)) const char fetchcore_file_version_marker[] =
    "@(#)VELDMARK_FILE_VERSION=" FETCHCORE_VERSION_TEXT;

namespace {

constexpr char kMarker[] = "@(#)VELDMARK_FILE_VERSION=";
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;
constexpr size_t kMaxVersion = 64;

bool isVersionChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

// The first marker followed by a version: the search text itself (followed by its NUL) is
// also in this library's bytes, and is skipped.
std::string scanBlock(const std::vector<char> &data, size_t length)
{
    for (size_t pos = 0; pos + kMarkerLength <= length; ++pos) {
        if (data[pos] != '@' || std::memcmp(data.data() + pos, kMarker, kMarkerLength) != 0)
            continue;
        size_t end = pos + kMarkerLength;
        while (end < length && end - pos - kMarkerLength < kMaxVersion && isVersionChar(data[end]))
            ++end;
        if (end > pos + kMarkerLength && end < length && data[end] == '\0')
            return std::string(data.data() + pos + kMarkerLength, end - pos - kMarkerLength);
    }
    return {};
}

} // namespace

std::string FileVersionReader::fileVersion(const std::string &path)
{
    if (path.empty())
        return {};
    FILE *file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return {};
    // Blocks overlap by the marker and a version, so a marker across a block edge is found.
    const size_t block = 1 << 20;
    const size_t overlap = kMarkerLength + kMaxVersion;
    std::vector<char> data(block + overlap);
    size_t kept = 0;
    std::string version;
    for (;;) {
        const size_t got = std::fread(data.data() + kept, 1, block, file);
        const size_t length = kept + got;
        version = scanBlock(data, length);
        if (!version.empty() || got == 0)
            break;
        kept = std::min(overlap, length);
        std::memmove(data.data(), data.data() + length - kept, kept);
    }
    std::fclose(file);
    return version.empty() ? versionFromFileName(path) : version;
}

std::string FileVersionReader::versionFromFileName(const std::string &path)
{
    const std::string name = downloadfs::fileNamePart(path);
    const size_t so = name.find(".so.");
    if (so == std::string::npos)
        return {};
    const std::string version = name.substr(so + 4);
    if (version.empty() || version.front() == '.' || version.back() == '.')
        return {};
    for (char c : version) {
        if (!isVersionChar(c))
            return {};
    }
    return version;
}

std::string FileVersionReader::ownVersion()
{
    return std::string(fetchcore_file_version_marker + kMarkerLength);
}

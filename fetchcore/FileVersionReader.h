#pragma once

#include "fetchcore_global.h"

#include <string>

// ELF files carry no version resource. A library of ours embeds a marker "@(#)VELDMARK_FILE_VERSION="
// followed by its version; the reader finds it in the file's bytes, and falls back to a
// versioned file name (libx.so.1.2.3). Empty when neither gives a version.
class FETCHCORE_EXPORT FileVersionReader
{
public:
    FileVersionReader() = delete;

    static std::string fileVersion(const std::string &path);
    static std::string versionFromFileName(const std::string &path);
    // The version this library was built with, as its marker carries it.
    static std::string ownVersion();
};

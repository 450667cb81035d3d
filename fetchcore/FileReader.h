#pragma once

#include "fetchcore_global.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A file opened for binary reading; closed when the reader goes.
class FETCHCORE_EXPORT FileReader
{
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    bool openForRead(const std::string &path);
    size_t readBytes(void *buffer, size_t count);
    bool seekTo(int64_t offset);
    void closeFile();
    bool isOpen() const { return m_file != nullptr; }

private:
    FILE *m_file = nullptr;
};

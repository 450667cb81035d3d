/*
 * Wraps a C stdio stream for binary reading; on a reader that is not open, reads give 0 and seeks
 * give false.
 */
#include "FileReader.h"

#include <sys/types.h>

FileReader::~FileReader()
{
    closeFile();
}

bool FileReader::openForRead(const std::string &path)
{
    // Closing first lets one reader serve several paths in turn, and leaves it closed when the new
    // open fails.
    closeFile();
    if (path.empty())
        return false;
    m_file = std::fopen(path.c_str(), "rbe");
    return m_file != nullptr;
}

size_t FileReader::readBytes(void *buffer, size_t count)
{
    if (!m_file || !buffer || count == 0)
        return 0;
    return std::fread(buffer, 1, count, m_file);
}

bool FileReader::seekTo(int64_t offset)
{
    return m_file && ::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

void FileReader::closeFile()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

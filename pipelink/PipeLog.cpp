/*
 * Formats each log line in a fixed stack buffer and writes it straight to standard error, cutting
 * text that does not fit.
 */
#include "PipeLog.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace pipelink {
namespace {

void emit(char *line, int length, size_t capacity)
{
    if (length < 0)
        return;
    size_t size = static_cast<size_t>(length);
    // snprintf returns the length it wanted: 600 for a 512-byte buffer means 511 characters were
    // stored, and the last of them, at index 510, becomes the line feed.
    if (size >= capacity) {
        // Cut to fit, but keep the line feed that ends every line.
        size = capacity - 1;
        line[size - 1] = '\n';
    }
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, line, size);
        if (n <= 0)
            return;
        line += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

void PipeLog::write(const char *text)
{
    char line[512];
    emit(line, std::snprintf(line, sizeof line, "[pipelink] %s\n", text), sizeof line);
}

void PipeLog::write(const char *text, uint32_t win32)
{
    char line[512];
    emit(line, std::snprintf(line, sizeof line, "[pipelink] %s, win32=%lu\n", text,
                             static_cast<unsigned long>(win32)),
         sizeof line);
}

} // namespace pipelink

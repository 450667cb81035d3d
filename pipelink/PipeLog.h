#pragma once

#include <cstdint>

namespace pipelink {

// The library's only log: one line per event on the standard error stream (the Linux stand-in
// for the debugger output), "[pipelink] <text>" or "[pipelink] <text>, win32=<code>". Each line
// goes out in a single write so lines of the worker and the host never mix. No line ever
// carries payload bytes, nonces or the application identifier.
class PipeLog
{
public:
    static void write(const char *text);
    static void write(const char *text, uint32_t win32);
};

} // namespace pipelink

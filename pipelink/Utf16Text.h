#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pipelink {

// The UTF-16 strings of the C interface, read with a bound (a caller's string without
// terminator never makes us read past the limit) and turned into UTF-8 for Linux paths.
class Utf16Text
{
public:
    // The string up to its terminator, or nothing when no terminator comes within maxLength
    // characters or the pointer is null.
    static std::optional<std::u16string_view> bounded(const char16_t *text, size_t maxLength);

    // UTF-8 form; nothing for an unpaired surrogate.
    static std::optional<std::string> toUtf8(std::u16string_view text);
};

} // namespace pipelink

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pipelink {

// Pipe names keep their Windows text ("\\.\pipe\..."): the launcher hands the name to the game
// in its launch data, and PipeAddress maps it onto a socket path on both sides.
class PipeName
{
public:
    static constexpr std::u16string_view kPrefix = u"\\\\.\\pipe\\";
    static constexpr std::u16string_view kGeneratedStem = u"\\\\.\\pipe\\VMLauncher_";
    static constexpr size_t kMaxLength = 255;       // the whole name is shorter than 256
    static constexpr uint32_t kMinCapacity = 64;    // what a caller must offer the generator
    static constexpr size_t kGeneratedLength = 52;  // stem and 32 hexadecimal digits

    // The name when it satisfies the rule: the exact prefix (case matters), at least one
    // character after it, fewer than 256 characters in all.
    static std::optional<std::u16string_view> checked(const char16_t *name);
    static bool isValid(const char16_t *name) { return checked(name).has_value(); }

    // Writes a fresh random name with its terminator; returns 0 or the Win32 error number.
    static uint32_t generate(char16_t *buffer, uint32_t capacity);
};

} // namespace pipelink

/*
 * Validates pipe names and generates random ones from a fixed stem and 16 random bytes in
 * hexadecimal.
 */
#include "PipeName.h"

#include "SecureRandom.h"
#include "Utf16Text.h"
#include "Win32Error.h"

namespace pipelink {

std::optional<std::u16string_view> PipeName::checked(const char16_t *name)
{
    const auto text = Utf16Text::bounded(name, kMaxLength);
    if (!text || text->size() > kMaxLength)
        return std::nullopt;
    if (text->size() <= kPrefix.size() || text->substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    return text;
}

uint32_t PipeName::generate(char16_t *buffer, uint32_t capacity)
{
    // The name and its terminator take 53 units, so the required 64 leaves room to spare.
    if (!buffer || capacity < kMinCapacity)
        return Win32Error::InvalidParameter;
    uint8_t random[16];
    // The random bytes are drawn before the first write, so a failure leaves buffer untouched.
    if (!SecureRandom::fill(random, sizeof random))
        return Win32Error::GenFailure;
    static const char16_t kDigits[] = u"0123456789abcdef";
    size_t at = 0;
    for (char16_t c : kGeneratedStem)
        buffer[at++] = c;
    for (uint8_t b : random) {
        buffer[at++] = kDigits[b >> 4];
        buffer[at++] = kDigits[b & 0x0f];
    }
    buffer[at] = 0;
    return Win32Error::Success;
}

} // namespace pipelink

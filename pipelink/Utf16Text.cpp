/*
 * Turns a caller's UTF-16 text into UTF-8 in two steps: a bounded scan for the terminator, then a
 * decoder that joins surrogate pairs and refuses lone ones.
 */
#include "Utf16Text.h"

#include <cstdint>

namespace pipelink {

std::optional<std::u16string_view> Utf16Text::bounded(const char16_t *text, size_t maxLength)
{
    if (!text)
        return std::nullopt;
    // The bound is inclusive: with maxLength 3, index 3 is still read, so three characters plus
    // their terminator pass.
    for (size_t i = 0; i <= maxLength; ++i) {
        if (text[i] == 0)
            return std::u16string_view(text, i);
    }
    return std::nullopt;
}

std::optional<std::string> Utf16Text::toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i then
            // skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            // U+00E9 becomes C3 A9: the upper bits go into the lead byte, the low six into the
            // trailing one.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace pipelink

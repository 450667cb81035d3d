#pragma once

// Turns the core's malloc'ed results and codes into owned values; used by the nxcrypto
// wrappers only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nxcrypto::convert {

void setCode(int *code, int value);
// Takes over (and always frees) a core buffer. Empty on a non-zero code, on a missing buffer
// with a length (-7) or when the copy cannot be made (-6); *code is updated.
std::optional<std::vector<uint8_t>> takeBytes(int result, uint8_t *buffer, std::size_t length, int *code);
// The same for a core text.
std::optional<std::string> takeText(int result, char *text, int *code);

} // namespace nxcrypto::convert

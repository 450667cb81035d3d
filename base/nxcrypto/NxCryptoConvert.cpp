/*
 * Copies malloc'ed core results into standard containers and reports the code, with one exit in
 * each function so that the buffer is freed on success and failure alike.
 */
#include "nxcrypto/NxCryptoConvert.h"

#include "nxcrypto/NxCryptoCore.h"

#include <cstdlib>
#include <new>

namespace nxcrypto::convert {

void setCode(int *code, int value)
{
    if (code)
        *code = value;
}

std::optional<std::vector<uint8_t>> takeBytes(int result, uint8_t *buffer, std::size_t length, int *code)
{
    setCode(code, result);
    std::optional<std::vector<uint8_t>> out;
    if (result == NXCRYPTO_OK) {
        // Code 0 with a null buffer and length 16 becomes NXCRYPTO_ERR_INTERNAL; a null buffer
        // with length 0 is a valid empty result.
        if (!buffer && length != 0) {
            setCode(code, NXCRYPTO_ERR_INTERNAL);
        } else {
            try {
                // An empty plaintext gives an engaged optional holding an empty vector, distinct
                // from the nullopt of a failure.
                out.emplace(buffer, buffer + (buffer ? length : 0));
            } catch (const std::bad_alloc &) {
                setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
            }
        }
    }
    std::free(buffer);
    return out;
}

std::optional<std::string> takeText(int result, char *text, int *code)
{
    setCode(code, result);
    std::optional<std::string> out;
    if (result == NXCRYPTO_OK) {
        if (!text) {
            setCode(code, NXCRYPTO_ERR_INTERNAL);
        } else {
            try {
                out.emplace(text);
            } catch (const std::bad_alloc &) {
                setCode(code, NXCRYPTO_ERR_OUT_OF_MEMORY);
            }
        }
    }
    std::free(text);
    return out;
}

} // namespace nxcrypto::convert

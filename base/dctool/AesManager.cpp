/*
 * Encrypts and decrypts with AES-CBC through OpenSSL and turns keys and ciphertexts from and to
 * Base64. The constructor decodes both texts once, and the later calls only read the resulting
 * bytes. The text overloads copy their input into a byte vector and end in encryptEx or the byte
 * form of decrypt, where the cipher is chosen by key length; Base64 is wrapped around that at the
 * outer edge. The QByteArray overload stands apart, with its own key, IV and way of reporting
 * failure.
 */
#include "dctool/AesManager.h"

#include "groundkit_settings.h"

#include <QDebug>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

const std::string AesManager::OPENAPI = groundkit::settings::aesOpenApi();

namespace {

// The EVP interface counts in int; one block of padding must still fit.
constexpr std::size_t kMaxText = INT_MAX;
constexpr std::size_t kMaxPlain = std::size_t(INT_MAX) - 16;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// BIO_free_all walks the whole chain, so once a memory BIO has been pushed behind the Base64
// filter, the filter's owner frees both. Until then the memory BIO must be freed by hand.
struct BioFree {
    void operator()(BIO *bio) const { BIO_free_all(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

bool isBase64Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// OpenSSL's block decoder ignores white space at both ends and yields three bytes per group of
// four, padding included; the padding is taken off again here. It is counted on the trimmed
// text, so a key text that ends in a line break still decodes to its real length.
std::vector<unsigned char> decodeKeyText(const std::string &text)
{
    if (text.size() > kMaxText)
        throw std::runtime_error("Base64 input too large");
    std::size_t end = text.size();
    while (end > 0 && isBase64Blank(text[end - 1]))
        --end;
    // Three bytes per group of four plus three spare. A 16-byte key has 24 characters ending in
    // "==": the buffer gets 24 / 4 * 3 + 3 = 21 bytes, the decoder reports 18, and the two padding
    // signs bring the length to 16.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                        int(text.size()));
    if (written < 0)
        throw std::runtime_error("Base64 decoding failed");
    std::size_t length = std::size_t(written);
    // Base64 ends in at most two padding signs, so only the last two characters before the
    // trailing blanks are looked at. The test on length keeps the unsigned count from wrapping
    // below zero.
    for (std::size_t i = end >= 2 ? end - 2 : 0; i < end && length > 0; ++i) {
        if (text[i] == '=')
            --length;
    }
    out.resize(length);
    return out;
}

std::string encodeBase64(const std::vector<unsigned char> &bytes)
{
    Bio b64(BIO_new(BIO_f_base64()));
    BIO *mem = BIO_new(BIO_s_mem());
    if (!b64 || !mem) {
        BIO_free(mem);
        throw std::runtime_error("Encryption failed");
    }
    // Without this flag the filter would break the output into lines. It has to be set before the
    // first write.
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO_push(b64.get(), mem);
    if (!bytes.empty() && BIO_write(b64.get(), bytes.data(), int(bytes.size())) != int(bytes.size()))
        throw std::runtime_error("Encryption failed");
    // The filter holds back an incomplete group of three bytes until it is flushed. For 16 bytes
    // of input, the last byte and its padding would otherwise be missing from the text.
    if (BIO_flush(b64.get()) != 1)
        throw std::runtime_error("Encryption failed");
    char *data = nullptr;
    // The pointer leads into the memory BIO's own buffer, so the text is copied out before the
    // chain is freed on return.
    const long length = BIO_get_mem_data(mem, &data);
    return std::string(data, std::size_t(length));
}

std::vector<unsigned char> decodeCiphertextText(const std::string &text)
{
    if (text.size() > kMaxText)
        throw std::runtime_error("base64Ciphertext too large");
    // Decoded data is shorter than its Base64 text, so a buffer of the text's length is large
    // enough for everything in one read.
    std::vector<unsigned char> out(text.size());
    int read = 0;
    if (!text.empty()) {
        Bio b64(BIO_new(BIO_f_base64()));
        // This BIO reads straight from the caller's text without copying it; the text must outlive
        // the chain, which ends with this block.
        BIO *mem = BIO_new_mem_buf(text.data(), int(text.size()));
        if (b64 && mem) {
            BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
            BIO_push(b64.get(), mem);
            read = BIO_read(b64.get(), out.data(), int(out.size()));
        } else {
            BIO_free(mem);
        }
    }
    // An empty text and a failed BIO creation both leave the count at 0 and end here too, with the
    // same message.
    if (read <= 0)
        throw std::runtime_error("Base64 decoding of ciphertext failed");
    out.resize(std::size_t(read));
    return out;
}

} // namespace

// Only the IV's length is checked here. A key of unsupported length passes the constructor and
// makes getCipher throw at the first encryption or decryption.
AesManager::AesManager(const std::string &keyBase64, const std::string &ivBase64)
    : m_key(decodeKeyText(keyBase64))
    , m_iv(decodeKeyText(ivBase64))
{
    if (m_iv.size() != 16)
        throw std::runtime_error("Invalid IV size after base64 decoding");
}

const EVP_CIPHER *AesManager::getCipher() const
{
    switch (m_key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        throw std::runtime_error("Unsupported key size");
    }
}

std::string AesManager::encrypt(const std::string &plaintext) const
{
    return encrypt(std::vector<unsigned char>(plaintext.begin(), plaintext.end()));
}

std::string AesManager::encrypt(const std::vector<unsigned char> &plaintext) const
{
    const std::vector<unsigned char> cipher = encryptEx(plaintext);
    // encodeBase64 passes the size to OpenSSL as an int, so the limit is checked before the call.
    if (cipher.size() > kMaxText)
        throw std::runtime_error("encrypted too large");
    return encodeBase64(cipher);
}

std::vector<unsigned char> AesManager::encryptEx(const std::string &plaintext) const
{
    return encryptEx(std::vector<unsigned char>(plaintext.begin(), plaintext.end()));
}

std::vector<unsigned char> AesManager::encryptEx(const std::vector<unsigned char> &plaintext) const
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("Failed to create EVP_CIPHER_CTX");
    const EVP_CIPHER *cipher = getCipher();
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, m_key.data(), m_iv.data()) != 1)
        throw std::runtime_error("Encryption Init failed");
    if (plaintext.size() > kMaxPlain)
        throw std::runtime_error("Plaintext too large");
    // Padding adds 1 to 16 bytes. With 20 bytes of plaintext the update writes one block of 16 and
    // the final step another 16, 32 in all; an empty plaintext gives 16.
    std::vector<unsigned char> out(plaintext.size() + 16);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(), int(plaintext.size())) != 1)
        throw std::runtime_error("Encryption failed");
    int last = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        throw std::runtime_error("Final encryption failed");
    out.resize(std::size_t(written) + std::size_t(last));
    return out;
}

std::vector<unsigned char> AesManager::decrypt(const std::string &base64Ciphertext) const
{
    return decrypt(decodeCiphertextText(base64Ciphertext));
}

std::vector<unsigned char> AesManager::decrypt(const std::vector<unsigned char> &ciphertext) const
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("Failed to create EVP_CIPHER_CTX");
    const EVP_CIPHER *cipher = getCipher();
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, m_key.data(), m_iv.data()) != 1)
        throw std::runtime_error("Decryption Init failed");
    if (ciphertext.size() > kMaxPlain)
        throw std::runtime_error("ciphertext too large");
    // The update keeps the last full block back because it may hold padding; the final step checks
    // and strips it. For 32 bytes that came from a 20-byte plaintext, the two write 16 and 4. An
    // empty ciphertext, or one that is not a multiple of 16 bytes long, fails in the final step.
    std::vector<unsigned char> out(ciphertext.size() + 16);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &written, ciphertext.data(), int(ciphertext.size())) != 1)
        throw std::runtime_error("Decryption failed");
    int last = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        throw std::runtime_error("Final decryption failed");
    out.resize(std::size_t(written) + std::size_t(last));
    return out;
}

// An empty result can only mean failure, since even empty data encrypts to one block of 16 bytes.
QByteArray AesManager::encrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv) const
{
    // OpenSSL gets bare pointers and reads 16 bytes from each, so a shorter array would be read
    // past its end.
    if (key.size() != 16 || iv.size() != 16) {
        qWarning("Invalid key or IV size. Must be 16 bytes for AES-128.");
        return {};
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        qWarning("Failed to create EVP_CIPHER_CTX.");
        return {};
    }
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes, ivBytes) != 1) {
        qWarning("Failed to initialize AES encryption.");
        return {};
    }
    if (data.size() > qsizetype(kMaxPlain)) {
        qWarning("Failed to encrypt data.");
        return {};
    }
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                             int(data.size())) != 1) {
        qWarning("Failed to encrypt data.");
        return {};
    }
    int last = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        qWarning("Failed to finalize encryption.");
        return {};
    }
    out.resize(written + last);
    return out;
}

#include "Md5State.h"

#include "DownloadMd5.h"

#include <openssl/evp.h>

namespace {

// The library looks the method up by name on every initialisation it is given EVP_md5() for;
// one fetched method, kept for the process, spares that look-up per file.
const EVP_MD *md5Method()
{
    static EVP_MD *const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
}

} // namespace

Md5State::Md5State()
{
    reset();
}

Md5State::~Md5State()
{
    release();
}

bool Md5State::reset()
{
    if (!m_context)
        m_context = EVP_MD_CTX_new();
    else if (EVP_MD_CTX_reset(m_context) != 1) {
        m_state = Failed;
        return false;
    }
    if (!m_context || EVP_DigestInit_ex(m_context, md5Method(), nullptr) != 1) {
        m_state = Failed;
        return false;
    }
    m_state = Ready;
    return true;
}

bool Md5State::update(const void *bytes, size_t count)
{
    if (m_state == Ready && m_context && (count == 0 || (bytes && EVP_DigestUpdate(m_context, bytes, count) == 1)))
        return true;
    m_state = Failed;
    return false;
}

bool Md5State::finalHex(std::string &hex)
{
    hex.clear();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_state != Ready || !m_context || EVP_DigestFinal_ex(m_context, digest, &length) != 1 || length != 16) {
        m_state = Failed;
        return false;
    }
    hex = toHex(digest, length);
    m_state = Finished;
    return true;
}

void Md5State::release()
{
    if (m_context) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
    m_state = Failed;
}

/*
 * Keeps a digest context and a state that guards it: reset makes it Ready, update adds bytes,
 * finalHex moves it to Finished. Other calls out of order lead to Failed, which only reset leaves.
 */
#pragma once

#include "fetchcore_global.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

// Incremental MD5 over OpenSSL's EVP interface.
class FETCHCORE_EXPORT Md5State
{
public:
    enum State : uint8_t { Failed = 0, Ready = 1, Finished = 2 };

    Md5State();
    ~Md5State();
    Md5State(const Md5State &) = delete;
    Md5State &operator=(const Md5State &) = delete;

    bool reset();
    bool update(const void *bytes, size_t count);
    bool finalHex(std::string &hex);
    void release();
    State state() const { return m_state; }

private:
    evp_md_ctx_st *m_context = nullptr;
    State m_state = Failed;
};

#pragma once

#include "fetchcore_global.h"

#include <curl/curl.h>

#include <cstddef>
#include <vector>

// A worker's spare easy handles. The handle of a finished transfer is reset to libcurl's
// defaults (nothing of that transfer stays on it: its URL, range, limit, headers, callbacks and
// their data) and serves the worker's next transfer, which then is spared the set-up of a new
// handle. Connections and the DNS cache belong to the worker's multi handle and are kept
// either way. Used by one thread, the worker's; a handle given back is attached to no multi
// handle.
class FETCHCORE_EXPORT EasyHandlePool
{
public:
    explicit EasyHandlePool(size_t keep = 2) : m_keep(keep) {}
    ~EasyHandlePool();
    EasyHandlePool(const EasyHandlePool &) = delete;
    EasyHandlePool &operator=(const EasyHandlePool &) = delete;

    // A spare handle, else a new one; null when libcurl cannot make one.
    CURL *take();
    // Reset and kept, or cleaned up when the pool already keeps enough.
    void give(CURL *easy);
    size_t spare() const { return m_spare.size(); }

private:
    std::vector<CURL *> m_spare;
    size_t m_keep;
};

#include "EasyHandlePool.h"

EasyHandlePool::~EasyHandlePool()
{
    for (CURL *easy : m_spare)
        curl_easy_cleanup(easy);
}

CURL *EasyHandlePool::take()
{
    if (m_spare.empty())
        return curl_easy_init();
    CURL *easy = m_spare.back();
    m_spare.pop_back();
    return easy;
}

// Reset at once rather than when taken: a spare handle holds no pointer into the task that
// used it, which may be gone by then.
void EasyHandlePool::give(CURL *easy)
{
    if (!easy)
        return;
    if (m_spare.size() >= m_keep) {
        curl_easy_cleanup(easy);
        return;
    }
    curl_easy_reset(easy);
    m_spare.push_back(easy);
}

/*
 * Keeps one process-wide list of addresses per URL, with every access under one mutex.
 */
#include "ResolvedIpRegistry.h"

ResolvedIpRegistry &ResolvedIpRegistry::instance()
{
    // Never deleted, so threads still running at process exit can use it.
    static auto *registry = new ResolvedIpRegistry;
    return *registry;
}

void ResolvedIpRegistry::append(const std::string &url, const std::vector<std::string> &addresses)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &list = m_addresses[url];
    list.insert(list.end(), addresses.begin(), addresses.end());
}

void ResolvedIpRegistry::erase(const std::string &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses.erase(url);
}

// Returns a copy, so the caller reads it without the lock; an unknown URL gives an empty list.
std::vector<std::string> ResolvedIpRegistry::copy(const std::string &url) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_addresses.find(url);
    return it == m_addresses.end() ? std::vector<std::string>{} : it->second;
}

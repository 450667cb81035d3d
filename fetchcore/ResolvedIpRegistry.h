#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The addresses libcurl resolved for each URL in the current attempt, for failure reports.
class ResolvedIpRegistry
{
public:
    static ResolvedIpRegistry &instance();

    void append(const std::string &url, const std::vector<std::string> &addresses);
    void erase(const std::string &url);
    std::vector<std::string> copy(const std::string &url) const;

private:
    ResolvedIpRegistry() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::vector<std::string>> m_addresses;
};

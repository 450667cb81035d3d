#pragma once

#include "DownloadHooks.h"
#include "DownloadTypes.h"

#include <cstdint>
#include <string>
#include <type_traits>

// Builds one log line from items joined by single blanks and hands it to the host's log hook
// when the statement that made it ends:  DownloadLogLine(DownloadLogLevel::Info) << "a" << 5;
class FETCHCORE_EXPORT DownloadLogLine
{
public:
    explicit DownloadLogLine(DownloadLogLevel level);
    // A line whose first two items are given (a class tag and a step tag, say).
    DownloadLogLine(DownloadLogLevel level, const std::string &first, const std::string &second);
    ~DownloadLogLine();
    DownloadLogLine(const DownloadLogLine &) = delete;
    DownloadLogLine &operator=(const DownloadLogLine &) = delete;

    DownloadLogLine &operator<<(const char *text);
    DownloadLogLine &operator<<(const std::string &text);
    DownloadLogLine &operator<<(bool value);
    DownloadLogLine &operator<<(double value);
    DownloadLogLine &operator<<(const void *pointer);

    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    DownloadLogLine &operator<<(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return appendSigned(static_cast<long long>(value));
        else
            return appendUnsigned(static_cast<unsigned long long>(value));
    }

    template <typename T>
        requires std::is_enum_v<T>
    DownloadLogLine &operator<<(T value)
    {
        return *this << static_cast<std::underlying_type_t<T>>(value);
    }

    const std::string &text() const { return m_text; }
    // Lines built since the process started (a seam for the tests of the log's cost).
    static uint64_t builtCount();

private:
    DownloadLogLine &appendSigned(long long value);
    DownloadLogLine &appendUnsigned(unsigned long long value);
    void separate();

    DownloadLogLevel m_level;
    std::string m_text;
    bool m_hasItem = false;
};

// A log statement:  logInfo() << "a" << maskedUrl();  A line the host would drop costs one
// check: neither the line nor its items (masking a URL, say) are made. The statement is a loop
// run at most once, so it nests under the caller's if and else like any single statement.
#define FETCHCORE_LOG_LINE(level)                                                                                     \
    for (bool fetchcoreLogOnce = downloadLogWanted(level); fetchcoreLogOnce; fetchcoreLogOnce = false)               \
        DownloadLogLine(level)
#define logDebug() FETCHCORE_LOG_LINE(DownloadLogLevel::Debug)
#define logInfo() FETCHCORE_LOG_LINE(DownloadLogLevel::Info)
#define logWarning() FETCHCORE_LOG_LINE(DownloadLogLevel::Warning)
#define logCritical() FETCHCORE_LOG_LINE(DownloadLogLevel::Critical)

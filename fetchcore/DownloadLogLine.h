#pragma once

#include "DownloadTypes.h"

#include <string>
#include <type_traits>

// Builds one log line from items joined by single blanks and hands it to the host's log hook
// when the statement that made it ends:  DownloadLogLine(DownloadLogLevel::Info) << "a" << 5;
class FETCHCORE_EXPORT DownloadLogLine
{
public:
    explicit DownloadLogLine(DownloadLogLevel level);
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

private:
    DownloadLogLine &appendSigned(long long value);
    DownloadLogLine &appendUnsigned(unsigned long long value);
    void separate();

    DownloadLogLevel m_level;
    std::string m_text;
    bool m_hasItem = false;
};

inline DownloadLogLine logDebug() { return DownloadLogLine(DownloadLogLevel::Debug); }
inline DownloadLogLine logInfo() { return DownloadLogLine(DownloadLogLevel::Info); }
inline DownloadLogLine logWarning() { return DownloadLogLine(DownloadLogLevel::Warning); }
inline DownloadLogLine logCritical() { return DownloadLogLine(DownloadLogLevel::Critical); }

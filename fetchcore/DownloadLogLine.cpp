/*
 * Turns a chain of << items into one text line and passes it to the log hook from the destructor,
 * so the line goes out when the object dies. Each << calls separate() first and then appends its
 * text; the integer templates of the header end up in appendSigned or appendUnsigned. The state
 * shared between lines is a process-wide atomic count of those constructed.
 */
#include "DownloadLogLine.h"

#include "DownloadHooks.h"

#include <atomic>
#include <cstdio>
#include <sstream>

namespace {
std::atomic<uint64_t> g_built{0};
}

DownloadLogLine::DownloadLogLine(DownloadLogLevel level)
    : m_level(level)
{
    g_built.fetch_add(1, std::memory_order_relaxed);
}

uint64_t DownloadLogLine::builtCount()
{
    return g_built.load(std::memory_order_relaxed);
}

DownloadLogLine::DownloadLogLine(DownloadLogLevel level, const std::string &first, const std::string &second)
    : m_level(level)
{
    g_built.fetch_add(1, std::memory_order_relaxed);
    *this << first << second;
}

DownloadLogLine::~DownloadLogLine()
{
    writeDownloadLog(m_level, m_text);
}

void DownloadLogLine::separate()
{
    // The blank depends on an item having come before, not on text being present, so a null or
    // empty first item still puts a blank before the second.
    if (m_hasItem)
        m_text += ' ';
    m_hasItem = true;
}

DownloadLogLine &DownloadLogLine::operator<<(const char *text)
{
    separate();
    if (text)
        m_text += text;
    return *this;
}

DownloadLogLine &DownloadLogLine::operator<<(const std::string &text)
{
    separate();
    m_text += text;
    return *this;
}

DownloadLogLine &DownloadLogLine::operator<<(bool value)
{
    separate();
    m_text += value ? '1' : '0';
    return *this;
}

DownloadLogLine &DownloadLogLine::operator<<(double value)
{
    separate();
    std::ostringstream out;
    out << value;
    m_text += out.str();
    return *this;
}

DownloadLogLine &DownloadLogLine::operator<<(const void *pointer)
{
    separate();
    std::ostringstream out;
    out << pointer;
    m_text += out.str();
    return *this;
}

DownloadLogLine &DownloadLogLine::appendSigned(long long value)
{
    separate();
    m_text += std::to_string(value);
    return *this;
}

DownloadLogLine &DownloadLogLine::appendUnsigned(unsigned long long value)
{
    separate();
    m_text += std::to_string(value);
    return *this;
}

#include "DownloadLogLine.h"

#include "DownloadHooks.h"

#include <cstdio>
#include <sstream>

DownloadLogLine::DownloadLogLine(DownloadLogLevel level)
    : m_level(level)
{
}

DownloadLogLine::~DownloadLogLine()
{
    writeDownloadLog(m_level, m_text);
}

void DownloadLogLine::separate()
{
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

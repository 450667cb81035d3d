/*
 * Rewrites log text one character or one header line at a time. redactHeaderTrace cuts a trace
 * into lines, blanks the device-id line and sends each line on through maskQuery, which tracks
 * whether it is inside a query and inside a value.
 */
#include "LogRedaction.h"

namespace logredaction {

namespace {

bool endsQuery(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == '"' || c == '\'' || c == '>';
}

} // namespace

std::string maskQuery(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    bool inQuery = false;
    bool inValue = false;
    // For example "/a?k=b=c&n=1 ok" becomes "/a?k=***&n=*** ok": the first '=' writes the mask,
    // then everything up to '&' or an ending character is dropped.
    for (char c : text) {
        if (inQuery && endsQuery(c)) {
            inQuery = false;
            inValue = false;
        }
        if (!inQuery) {
            out += c;
            if (c == '?')
                inQuery = true;
            continue;
        }
        if (c == '&') {
            inValue = false;
            out += c;
        } else if (c == '=' && !inValue) {
            inValue = true;
            out += "=***";
        } else if (!inValue) {
            out += c;
        }
    }
    return out;
}

std::string redactHeaderTrace(const std::string &text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        std::string lower = line;
        for (char &c : lower)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower.rfind("sdk-udid:", 0) == 0) {
            // The line ending is looked at before the line is replaced, so the trace keeps its
            // line breaks, and a last line without one gains none.
            const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
            line = "sdk-udid: ***";
            line += crlf ? "\r\n" : (end <= text.size() && text[end - 1] == '\n' ? "\n" : "");
        }
        out += maskQuery(line);
        pos = end;
    }
    return out;
}

} // namespace logredaction

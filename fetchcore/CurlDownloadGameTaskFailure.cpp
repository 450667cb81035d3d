// The "CDN downloadfailed:" block written for an attempt the host or the network refused.
#include "CurlDownloadGameTask.h"

#include "DownloadFiles.h"
#include "DownloadHooks.h"

// Writes one critical log block for an attempt that failed at the server or on the network.
// logCdnFailure first filters out stops and unrelated errors, then derives a message and a number
// from the HTTP status and the two curl results. It adds the addresses from the trace and the
// response headers kept during the transfer, which are laid out as a brace-enclosed block with
// names and values escaped as JSON strings.
std::string CurlDownloadGameTask::quoteJson(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // The unsigned type matters: as negative chars, UTF-8 bytes would pass the test for control
    // characters and index digits wrongly.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0x0f];
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string CurlDownloadGameTask::formatHeaderBlock(const HeaderList &headers)
{
    if (headers.empty())
        return "{}";
    std::string out = "{\n";
    for (size_t i = 0; i < headers.size(); ++i) {
        out += "  " + quoteJson(headers[i].first) + ": ";
        for (size_t v = 0; v < headers[i].second.size(); ++v)
            out += (v ? ", " : "") + quoteJson(headers[i].second[v]);
        out += i + 1 < headers.size() ? ",\n" : "\n";
    }
    return out + "}";
}

void CurlDownloadGameTask::logCdnFailure(const TransferTrace &trace, DownloadGameError error, CURLcode curlCode,
                                         CURLMcode multiCode, bool stopRequested) const
{
    const int status = m_statusCode;
    if (stopRequested)
        return;
    // A status of 400 or more is logged whatever the error value says.
    if (status < 400 && error != DownloadGameError::NetworkError && error != DownloadGameError::AuthenticationFailed)
        return;
    // The HTTP status outranks the curl results; the message stays empty when none of them
    // applies.
    std::string message;
    if (status >= 400)
        message = "HTTP " + std::to_string(status);
    else if (curlCode != CURLE_OK)
        message = curl_easy_strerror(curlCode);
    else if (multiCode != CURLM_OK)
        message = curl_multi_strerror(multiCode);
    std::string tag = downloadfs::fileNamePart(m_savePath);
    if (tag.empty())
        tag = logUrl();
    // For network errors, easy code 28 gives 48 and multi code 1 gives 221, the multi code winning
    // if both are set. Other errors log their enum value.
    const int errorCode = error == DownloadGameError::NetworkError
                              ? 20 + (multiCode != CURLM_OK ? 200 + int(multiCode) : int(curlCode))
                              : int(error);
    std::string ips = "[";
    for (size_t i = 0; i < trace.resolvedIps.size(); ++i)
        ips += (i ? ", " : "") + trace.resolvedIps[i];
    ips += "]";
    std::string text = "CDN downloadfailed:\n";
    text += "tag=" + tag + "\n";
    text += "errorCode=" + std::to_string(errorCode) + "\n";
    text += "message=" + message + "\n";
    text += "resolvedIps=" + ips + "\n";
    text += "connectedIp=" + trace.connectedIp + "\n";
    // Status 0 means no status line was parsed, which differs from a response that had no headers
    // to keep.
    text += "responseHeaders=" + (status > 0 ? formatHeaderBlock(m_responseHeaders) : std::string("no response headers received"));
    writeDownloadLog(DownloadLogLevel::Critical, text);
}

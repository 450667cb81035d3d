// What libcurl calls while a transfer runs: body, headers, progress and trace, and the trace
// the manager collects after each attempt.
#include "CurlDownloadGameTask.h"
#include "DownloadFiles.h"

#include "CurlTaskText.h"
#include "DownloadGameManager.h"
#include "DownloadHooks.h"
#include "DownloadLogLine.h"
#include "DownloadTuning.h"
#include "FileSeam.h"
#include "LogRedaction.h"
#include "ResolvedIpRegistry.h"

#include <cstring>
#include <vector>

#include <sys/stat.h>

using namespace tasktext;

// Takes what libcurl delivers during a transfer and turns it into file bytes, header state, stop
// decisions and log lines, then sums up the attempt's timings. The status line parsed from the
// headers decides whether body chunks are written or dropped, so it has to be read before the
// body. The first accepted chunk opens the temp file, and later ones go on to the same stream and
// the MD5 digest. Open and hash failures are latched in two flags that the progress callback also
// reads to end the transfer. Addresses found in the debug text reach the trace through
// ResolvedIpRegistry, keyed by URL.
size_t CurlDownloadGameTask::writeCallback(char *data, size_t size, size_t count, void *task)
{
    auto *self = static_cast<CurlDownloadGameTask *>(task);
    if (!self) {
        logWarning() << "[CurlDownloadGameTask] CurlDownloadGameTask nullptr";
        return 0;
    }
    return self->writeBody(data, size * count);
}

// The result follows libcurl's write contract: n accepts the chunk, CURL_WRITEFUNC_PAUSE leaves it
// with libcurl, and any other count ends the transfer with a write error.
size_t CurlDownloadGameTask::writeBody(const char *data, size_t n)
{
    // Every body byte received counts against the run's limit. A refused chunk stays with
    // libcurl, which offers it again once the worker resumes the transfer.
    if (m_pacer && m_pacer->limit() != 0 && !m_pacer->take(m_paceMember, n, TransferPacer::Clock::now())) {
        // Nothing of the chunk has been written or hashed at this point, so its second delivery
        // can be handled from the first byte.
        m_pausedByPacer = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // The body of an error response is consumed and dropped; it never reaches the temp file.
    if (status_error_ || m_statusCode >= 400)
        return n;
    // Once either flag is set, no further chunk reaches the file.
    if (file_open_failed_ || hash_failed_)
        return CURL_WRITEFUNC_ERROR;
    if (!m_output) {
        int error = 0;
        // The worker's hasher reads the file back through a mapping, which needs a readable
        // descriptor.
        const bool feed = m_hasher && !m_fullMd5.empty();
        // Append keeps the bytes already in the file, while w empties it. The plus adds read
        // access for the hasher, and e makes glibc open the descriptor close-on-exec, so programs
        // started meanwhile do not inherit it.
        const char *mode = m_openMode == OpenMode::Append ? (feed ? "a+be" : "abe") : (feed ? "w+be" : "wbe");
        noteMade(tempPath());
        {
            // The lock covers just the open, so slow writes do not hold up others waiting for the
            // mutex.
            std::lock_guard<std::mutex> lock(downloadfs::folderChangeMutex());
            m_output = FileSeam::current().openFile(tempPath(), mode, &error);
        }
        // Unbuffered: libcurl hands over whole receive buffers, so a stream buffer would only add
        // a copy (and the look-up of the file that sizes it).
        if (m_output)
            std::setvbuf(m_output, nullptr, _IONBF, 0);
        if (!m_output) {
            file_open_failed_ = true;
            m_lastSysError = error;
            logWarning() << "[CurlDownloadGameTask][end] url:" << logUrl() << " errorMsg Failed to open file"
                         << tempPath() << std::strerror(error);
            return CURL_WRITEFUNC_ERROR;
        }
        if (feed)
            startHashFeed();
    }
    // libcurl can deliver a zero-length chunk for an empty file. The file has been opened by now,
    // and 0 equals the chunk's size, so it counts as accepted.
    if (n == 0)
        return 0;
    size_t written = 0;
    // A chunk that goes down in pieces gets up to four rounds: with n = 16384 and 10000 bytes put
    // first, the second round asks for 6384 bytes from offset 10000.
    for (int round = 0; round < 4; ++round) {
        int error = 0;
        const auto started = Clock::now();
        size_t put = FileSeam::current().writeFile(m_output, data + written, n - written, &error);
        if (Clock::now() - started > std::chrono::milliseconds(5000))
            logInfo() << "duration_ms cost too much time";
        if (put == 0) {
            if (std::ferror(m_output) || error != 0) {
                logCritical() << "[CurlDownloadGameTask] Write callback error: fwrite failed! Error:" << error
                              << " requested:" << n - written << " written:" << written;
                m_lastSysError = error;
                // A count below n makes libcurl fail the transfer; bytes from earlier rounds are
                // already in the file and counted.
                return written;
            }
            // Zero bytes without an error gets one immediate retry before the chunk is given up.
            put = FileSeam::current().writeFile(m_output, data + written, n - written, &error);
            if (put == 0) {
                logCritical() << "[CurlDownloadGameTask] Write callback error: fwrite failed after retry! "
                              << "requested:" << n - written << " written:" << written;
                m_lastSysError = error;
                return written;
            }
        }
        // Hashing follows the write and covers just the bytes put, so a partial write cannot take
        // the digest ahead of the file.
        if (!m_fullMd5.empty())
            hashReceived(data + written, put);
        if (hash_failed_) {
            logCritical() << "[CurlDownloadGameTask] hash update failed url:" << logUrl();
            return CURL_WRITEFUNC_ERROR;
        }
        m_writtenThisAttempt += int64_t(put);
        if (put < n - written)
            logWarning() << "[CurlDownloadGameTask] Partial write detected! requested:" << n - written << " actual:" << put;
        written += put;
        if (written == n) {
            pushWritten(kWriteBehindBytes);
            return n;
        }
    }
    logWarning() << "write failed";
    // Four rounds made progress without finishing the chunk. As n is not zero here, returning 0
    // ends the transfer.
    return 0;
}

// The stream is unbuffered, so every byte a write reports is in the file's pages, where the
// worker's hasher reads it; the hashing starts at the file's end, where this attempt appends.
void CurlDownloadGameTask::startHashFeed()
{
    std::setvbuf(m_output, nullptr, _IONBF, 0);
    const int fd = fileno(m_output);
    struct stat info {};
    // For a file just emptied the end is 0; for one reopened with 4096 bytes in append mode it is
    // 4096, which is where the next write lands.
    const int64_t end = ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : 0;
    m_feed.begin(m_hasher, fd, end, &m_digest, &hash_failed_);
}

// The worker's hasher digests the written bytes beside the next receive, from the file; without
// one (a task driven on its own) the digest is fed here, from libcurl's buffer.
void CurlDownloadGameTask::hashReceived(const char *data, size_t n)
{
    if (m_feed.active()) {
        m_feed.wrote(n);
        return;
    }
    if (!m_digest.update(data, n))
        hash_failed_ = true;
}

size_t CurlDownloadGameTask::headerCallback(char *data, size_t size, size_t count, void *task)
{
    const size_t n = size * count;
    auto *self = static_cast<CurlDownloadGameTask *>(task);
    // Any result other than the byte count would end the transfer, so unusable input is still
    // reported as taken.
    if (!self || !data || n == 0)
        return n;
    // libcurl does not null-terminate header data, hence the explicit length.
    self->takeHeaderLine(std::string(data, n));
    return n;
}

void CurlDownloadGameTask::takeHeaderLine(const std::string &line)
{
    if (line.size() >= 5 && sameNameIgnoringCase(line.substr(0, 5), "HTTP/")) {
        // Redirects and interim responses bring several status lines in one transfer. Clearing
        // here leaves the headers of the latest response alone.
        m_responseHeaders.clear();
        size_t pos = line.find_first_of(" \t");
        if (pos == std::string::npos)
            return;
        pos = line.find_first_not_of(" \t", pos);
        int value = 0;
        int digits = 0;
        // "HTTP/1.1 206 Partial Content" yields 206. The limit of nine digits keeps value within
        // an int, and a line without digits leaves the previous status in place.
        while (pos != std::string::npos && pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))
               && digits < 9) {
            value = value * 10 + (line[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return;
        m_statusCode = value;
        // Assigned both ways, so a good response after an error response lets the body through
        // again.
        status_error_ = value > 399;
        if (value > 399)
            logWarning() << "[CurlDownloadGameTask] http error status, discard response body" << " code:" << value
                         << " url:" << logUrl();
        return;
    }
    // The split is at the first colon, so a value may contain more of them. The blank line that
    // ends the headers has none and is skipped.
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    const std::string name = trimBlanks(line.substr(0, colon));
    // Just names starting with x in either case are kept, which is all the failure log can show
    // later.
    if (name.empty() || (name[0] != 'x' && name[0] != 'X'))
        return;
    const std::string value = trimBlanks(line.substr(colon + 1));
    // Repeated names, whatever their case, gather under the first spelling in order of arrival.
    for (auto &entry : m_responseHeaders) {
        if (sameNameIgnoringCase(entry.first, name)) {
            entry.second.push_back(value);
            return;
        }
    }
    m_responseHeaders.emplace_back(name, std::vector<std::string>{value});
}

// A result of 1 makes libcurl abort the transfer. It calls this also while no data arrives, which
// is how stops and stalls are noticed without a body chunk.
int CurlDownloadGameTask::progressCallback(void *task, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *self = static_cast<CurlDownloadGameTask *>(task);
    if (!self) {
        logWarning() << "[CurlDownloadGameTask]" << " self is nullptr";
        return 1;
    }
    if (self->file_open_failed_) {
        logWarning() << "[CurlDownloadGameTask][failed] file_open_failed_" << self->logUrl();
        return 1;
    }
    if (self->hash_failed_) {
        logWarning() << "[CurlDownloadGameTask][failed] hash_failed_" << self->logUrl();
        return 1;
    }
    if (self->stopRequested()) {
        logWarning() << "[CurlDownloadGameTask][failed] stopped url:" << self->logUrl();
        return 1;
    }
    const auto now = Clock::now();
    const int64_t blockedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - self->m_blockedTimer).count();
    // m_downloaded still holds the previous call's count, so the wait for the first byte is not
    // judged as a stall here.
    if (blockedMs > DownloadTuning::current().stallMs && self->m_downloaded > 0) {
        logCritical() << "self->m_blockedTimer blocked too much time, passed(ms)=" << blockedMs;
        return 1;
    }
    self->m_downloaded = received;
    // Just a new peak restarts the stall timer; a count that repeats or falls back does not.
    if (received > self->m_maxReceived) {
        self->m_maxReceived = received;
        self->m_blockedTimer = now;
    }
    return 0;
}

int CurlDownloadGameTask::debugCallback(CURL *, curl_infotype kind, char *data, size_t size, void *task)
{
    // Received headers and body chunks pass through here too: leave them alone, uncopied.
    if (kind != CURLINFO_TEXT && kind != CURLINFO_HEADER_OUT && kind != CURLINFO_DATA_OUT)
        return 0;
    const std::string text = (data && size > 0) ? std::string(data, size) : std::string();
    auto *self = static_cast<CurlDownloadGameTask *>(task);
    if (kind == CURLINFO_TEXT) {
        logDebug() << "== curl info: " << logredaction::maskQuery(text);
        if (self && size > 0) {
            // libcurl's info text usually ends in a line break, which is trimmed before parsing
            // and passing on.
            const std::string line = trimRight(text);
            if (!line.empty()) {
                self->parseResolveInfo(line);
                if (self->m_manager)
                    self->m_manager->onCurlDebugMessage(self->m_url, line);
            }
        }
    } else if (kind == CURLINFO_HEADER_OUT) {
        logDebug() << "== Send header: " << logredaction::redactHeaderTrace(text);
    } else if (kind == CURLINFO_DATA_OUT) {
        logDebug() << "== Send data: " << text;
    }
    return 0;
}

void CurlDownloadGameTask::parseResolveInfo(const std::string &raw)
{
    std::string line = trimRight(raw);
    size_t start = line.find_first_not_of(" \t*");
    line = start == std::string::npos ? std::string() : line.substr(start);
    // This line comes before the address lists, so old addresses of the URL are erased before
    // fresh ones are appended.
    if (line.size() > 11 && line.find("was resolved") != std::string::npos) {
        ResolvedIpRegistry::instance().erase(m_url);
        return;
    }
    if (line.rfind("IPv4:", 0) != 0 && line.rfind("IPv6:", 0) != 0)
        return;
    const std::string rest = trimBlanks(line.substr(5));
    if (rest.empty() || rest == "(none)")
        return;
    std::vector<std::string> addresses;
    size_t pos = 0;
    // For "a, b" the first pass takes "a" and moves pos to 2; the second finds no comma, takes "b"
    // up to the end and sets pos past the size, ending the loop.
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        if (comma == std::string::npos)
            comma = rest.size();
        const std::string piece = trimBlanks(rest.substr(pos, comma - pos));
        if (!piece.empty())
            addresses.push_back(piece);
        pos = comma + 1;
    }
    // Appending lets the IPv4 and IPv6 lines of one lookup add up.
    if (!addresses.empty())
        ResolvedIpRegistry::instance().append(m_url, addresses);
}

TransferTrace CurlDownloadGameTask::collectTrace()
{
    TransferTrace trace;
    // Without a handle the trace is empty and the timing fields keep their earlier values.
    if (!m_easy)
        return trace;
    double lookup = 0, connect = 0, appConnect = 0, preTransfer = 0, startTransfer = 0, total = 0, redirect = 0;
    curl_easy_getinfo(m_easy, CURLINFO_NAMELOOKUP_TIME, &lookup);
    curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME, &connect);
    curl_easy_getinfo(m_easy, CURLINFO_APPCONNECT_TIME, &appConnect);
    curl_easy_getinfo(m_easy, CURLINFO_PRETRANSFER_TIME, &preTransfer);
    curl_easy_getinfo(m_easy, CURLINFO_STARTTRANSFER_TIME, &startTransfer);
    curl_easy_getinfo(m_easy, CURLINFO_TOTAL_TIME, &total);
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_TIME, &redirect);
    // libcurl's times run from the start of the transfer, so phases are differences: lookup 0.125,
    // connect 0.25 and appConnect 0.5 give 125 ms DNS, 125 ms TCP and 250 ms TLS.
    m_dnsMs = int64_t(lookup * 1000);
    m_tcpMs = int64_t((connect - lookup) * 1000);
    // appConnect stays 0 without a TLS handshake, and the difference would then be negative.
    m_tlsMs = appConnect > 0 ? int64_t((appConnect - connect) * 1000) : 0;
    m_serverMs = int64_t((startTransfer - preTransfer) * 1000);
    m_transferMs = int64_t((total - startTransfer) * 1000);
    m_totalMs = int64_t(total * 1000);
    m_redirectMs = int64_t(redirect * 1000);
    if (m_totalMs > 60000)
        logInfo() << "[CurlDownloadGameTask] url:" << logUrl() << "start" << "filePath: " << m_savePath << " total time "
                  << m_totalMs << "ms";
    logInfo() << "[CurlDownloadGameTask][trace] cost time " << logUrl() << " DNS_Lookup time" << m_dnsMs
              << " TCP_Connection time" << m_tcpMs << " SSL_Handshake time" << m_tlsMs << " Server_Processing time"
              << m_serverMs << " Content_Transfer time" << m_transferMs << " redirect time" << m_redirectMs
              << " total time" << m_totalMs;

    m_speedKBps = 0;
    curl_off_t sizeDownloaded = 0;
    curl_easy_getinfo(m_easy, CURLINFO_SIZE_DOWNLOAD_T, &sizeDownloaded);
    int64_t bytes = sizeDownloaded;
    if (bytes < 1 && m_downloaded > 0)
        bytes = m_downloaded;
    const int64_t sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_startTime).count();
    // The content phase is preferred; below 1 ms, the time since m_startTime stands in.
    int64_t elapsed = m_transferMs >= 1 ? m_transferMs : sinceStart;
    if (elapsed <= 0 && m_totalMs != 0)
        elapsed = m_totalMs;
    const bool measured = bytes >= 1 && elapsed >= 1;
    // 1048576 bytes in 2000 ms give 524288 bytes per second, logged as 512 KBps. The measured
    // check also keeps the division from a zero time.
    const double speedBps = measured ? double(bytes) * 1000.0 / double(elapsed) : 0.0;
    if (measured)
        m_speedKBps = uint64_t(speedBps / 1024.0);
    if (downloadLogWanted(DownloadLogLevel::Info)) {
        DownloadLogLine line(DownloadLogLevel::Info);
        line << "[DownloadGameManager]: " << stepTag(DownloadGameManagerStep::WorkerThreadFunc_DownloadSpeedCalculation, {})
             << " url:" << logUrl() << " downloadedBytes:" << bytes << " existingBytes:" << m_existingSize.load()
             << " elapsedMs:" << elapsed << " sessionElapsedMs:" << sinceStart;
        if (!measured)
            line << " (skip speed: zero size or time)";
        else
            line << " speedBps:" << uint64_t(speedBps) << " speedKBps:" << m_speedKBps << " speedMBps:"
                 << speedBps / 1048576.0;
    }
    char *ip = nullptr;
    // libcurl owns this string, so it must not be freed here.
    if (curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        trace.connectedIp = ip;
    trace.resolvedIps = ResolvedIpRegistry::instance().copy(m_url);
    return trace;
}

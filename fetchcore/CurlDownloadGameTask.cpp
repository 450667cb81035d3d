#include "CurlDownloadGameTask.h"

#include "BlockHasher.h"
#include "ContentTrust.h"
#include "DownloadFiles.h"
#include "DownloadGameManager.h"
#include "DownloadHooks.h"
#include "DownloadLogLine.h"
#include "DownloadMd5.h"
#include "DownloadTuning.h"
#include "FileReader.h"
#include "FileSeam.h"
#include "LogRedaction.h"
#include "ResolvedIpRegistry.h"
#include "RunFileCache.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kResumeHashChunk = 10485760;
constexpr int kFileWaitMs = 1000;

std::string trimRight(std::string text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

std::string trimBlanks(const std::string &text)
{
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return trimRight(text.substr(start));
}

bool sameNameIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Both protocol lists are limited so a redirect can never lead a transfer to file://, ftp:// or
// anything else libcurl speaks, and redirects are bounded: a URL that redirects to itself must
// end as a failure, not as thousands of requests.
void restrictProtocols(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, CurlDownloadGameTask::kMaxRedirects);
}

} // namespace

CurlDownloadGameTask::CurlDownloadGameTask(std::string url, std::string savePath)
    : m_savePath(std::move(savePath))
    , m_url(std::move(url))
    , m_blockedTimer(Clock::now())
    , m_startTime(Clock::now())
{
    m_tempPath = makeTempPath(m_url, m_savePath);
}

CurlDownloadGameTask::~CurlDownloadGameTask()
{
    // Every worker drains its hasher before it lets go of a task; the hasher may be gone now.
    m_hasher = nullptr;
    closeOutput(CURLE_ABORTED_BY_CALLBACK);
    if (m_headerList)
        curl_slist_free_all(m_headerList);
    m_digest.release();
}

void CurlDownloadGameTask::setMd5(const std::string &md5, const std::string &fullMd5)
{
    m_md5 = md5;
    m_fullMd5 = fullMd5;
}

void CurlDownloadGameTask::setMaxSpeed(uint64_t bytesPerSecond)
{
    m_maxSpeed = bytesPerSecond;
    m_speedPending = true;
}

long CurlDownloadGameTask::receiveBufferFor(uint64_t share)
{
    if (share == 0)
        return kMaxReceiveBuffer;
    return long(std::clamp<uint64_t>(share / 8, uint64_t(kMinReceiveBuffer), uint64_t(kMaxReceiveBuffer)));
}

void CurlDownloadGameTask::setReceiveBuffer(long bytes)
{
    m_receiveBuffer = bytes;
    m_bufferPending = true;
}

// libcurl takes a new buffer size only while the handle is not in a transfer; a refused change
// stays pending and is made when the handle is prepared again.
void CurlDownloadGameTask::applyReceiveBuffer()
{
    if (!m_easy || !m_bufferPending)
        return;
    const long wanted = m_receiveBuffer;
    if (curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, wanted) == CURLE_OK) {
        m_appliedBuffer = wanted;
        m_bufferPending = false;
    }
}

void CurlDownloadGameTask::applyPendingSpeed()
{
    if (!m_easy || !m_speedPending.exchange(false))
        return;
    curl_easy_setopt(m_easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(m_maxSpeed.load()));
    applyReceiveBuffer();
    logInfo() << "[CurlDownloadGameTask] speed share" << m_maxSpeed.load() << "receive buffer" << m_appliedBuffer
              << "url" << logUrl();
}

std::string CurlDownloadGameTask::logUrl() const
{
    return logredaction::maskQuery(m_url);
}

bool CurlDownloadGameTask::stopRequested() const
{
    return m_manager && m_manager->isStopRequested();
}

std::string CurlDownloadGameTask::makeTempPath(const std::string &url, const std::string &savePath)
{
    const std::string key = urlPathWithoutHostForHash(url);
    std::string hex;
    if (!md5Hex(key.data(), key.size(), hex)) {
        logCritical() << "[CurlDownloadGameTask] temp path md5 failed url:" << logredaction::maskQuery(url);
        return {};
    }
    return downloadfs::joinPath(downloadfs::parentPath(savePath), hex + ".tmp");
}

int64_t CurlDownloadGameTask::existingTempSize() const
{
    const int64_t size = downloadfs::fileSize(tempPath());
    return size > 0 ? size : 0;
}

bool CurlDownloadGameTask::needDownload(const std::string &path, const std::string &md5, int64_t size)
{
    if (!downloadfs::fileExists(path))
        return true;
    if (md5.empty()) {
        // Without a head-and-tail digest the size decides, as the completeness check does.
        const int64_t actual = downloadfs::fileSize(path);
        logWarning() << "[CurlDownloadGameTask][needDownload] no md5, size decides path:" << path
                     << " expected size:" << size << " actual:" << actual;
        return actual != size;
    }
    std::string digest;
    int64_t actual = -1;
    if (!headTailMd5(path, digest, actual))
        digest.clear();
    if (sameDigest(digest, md5)) {
        if (size != actual) {
            logInfo() << "[CurlDownloadGameTask][needDownload] need " << path << " expected size:" << size
                      << " actual:" << actual;
            return true;
        }
        return false;
    }
    const bool removed = downloadfs::deleteFile(path);
    const int error = errno;
    logInfo() << "[CurlDownloadGameTask][needDownload] need " << path << " expected:" << md5 << " actual:" << digest
              << " error:" << (removed ? 0 : error);
    if (!removed)
        logCritical() << "[CurlDownloadGameTask][needDownload] remove " << path << " file failed" << error;
    return true;
}

bool CurlDownloadGameTask::tempMatchesFullMd5()
{
    Md5State state;
    FileReader reader;
    if (!reader.openForRead(tempPath()))
        return false;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const size_t got = reader.readBytes(buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (!state.update(buffer.data(), got))
            return false;
    }
    std::string hex;
    return state.finalHex(hex) && sameDigest(hex, m_fullMd5);
}

bool CurlDownloadGameTask::ensureFolder(const std::string &folder)
{
    return m_cache ? m_cache->ensureFolder(folder) : downloadfs::createDirectories(folder);
}

int64_t CurlDownloadGameTask::availableSpace(const std::string &path)
{
    return m_cache ? m_cache->availableSpace(downloadfs::parentPath(path)) : downloadfs::availableSpace(path);
}

// Moves the (checked) temp file onto the target once neither is held by another process. A
// temp file this task has just written and closed needs no lock probe: nobody else has it.
bool CurlDownloadGameTask::replaceTarget(const char *tag)
{
    const std::string temp = tempPath();
    if (!m_closedOwnOutput && !downloadfs::waitFileAvailable(temp, kFileWaitMs)) {
        logCritical() << tag << "temp file is not available for rename within timeout" << " tempPath " << temp
                      << " url " << logUrl();
        return false;
    }
    if (downloadfs::fileExists(m_savePath)) {
        if (!downloadfs::waitFileAvailable(m_savePath, kFileWaitMs)) {
            logCritical() << tag << "target file is not available for replace within timeout" << " savePath "
                          << m_savePath << " url " << logUrl();
            return false;
        }
    }
    if (!downloadfs::moveFileReplace(temp, m_savePath)) {
        logCritical() << tag << "rename result failed" << errno << " url " << logUrl();
        return false;
    }
    return true;
}

// Step 6 of the set-up: a temp file of exactly the expected size may already be the file.
// handled is set when the caller must return (moved into place, or refused).
bool CurlDownloadGameTask::prepareCompleteTemp(DownloadGameError &error, bool &handled)
{
    handled = false;
    const std::string temp = tempPath();
    const bool bad = needDownload(temp, m_md5, m_totalBytes) || (!m_fullMd5.empty() && !tempMatchesFullMd5());
    if (bad) {
        logWarning() << "[CurlDownloadGameTask][CreateHandle] end url:" << logUrl() << "  check failed remove saveTmpPath "
                     << temp;
        downloadfs::deleteFile(temp);
        m_existingSize = 0;
        return true;
    }
    logInfo() << "[CurlDownloadGameTask][CreateHandle] end url:" << logUrl() << " check ok saveTmpPath " << temp
              << " check ok";
    if (!downloadfs::waitFileAvailable(temp, kFileWaitMs)) {
        logCritical() << "[CurlDownloadGameTask][CreateHandle] temp file is not available for rename within timeout";
        m_existingSize = 0;
        error = DownloadGameError::OpenFileFailed;
        handled = true;
        return false;
    }
    if (downloadfs::fileExists(m_savePath) && !downloadfs::waitFileAvailable(m_savePath, kFileWaitMs)) {
        logCritical() << "[CurlDownloadGameTask][CreateHandle] target file is not available for replace within timeout";
        m_existingSize = 0;
        error = DownloadGameError::OpenFileFailed;
        handled = true;
        return false;
    }
    // An earlier run wrote this file and may have ended before its bytes reached the disk.
    downloadfs::syncFile(temp);
    if (downloadfs::moveFileReplace(temp, m_savePath)) {
        error = DownloadGameError::Downloaded;
        logInfo() << "[CurlDownloadGameTask][CreateHandle] renamed " << m_savePath << " ok";
        handled = true;
        return false;
    }
    logInfo() << "[CurlDownloadGameTask][CreateHandle] renamed " << m_savePath << " failed";
    downloadfs::deleteFile(temp);
    m_existingSize = 0;
    return true;
}

// The whole-file digest must start with the bytes a resumed transfer will not receive again.
bool CurlDownloadGameTask::hashExistingPart(DownloadGameError &error)
{
    const std::string temp = tempPath();
    FileReader reader;
    if (!reader.openForRead(temp)) {
        const int sysError = errno;
        downloadfs::deleteFile(temp);
        m_existingSize = 0;
        logWarning() << "[CurlDownloadGameTask][end] url:" << logUrl() << "Failed to open tmp "
                     << downloadfs::parentPath(temp) << " last error " << sysError;
        return true;
    }
    reader.seekTo(0);
    std::vector<unsigned char> buffer(std::min<int64_t>(kResumeHashChunk, m_existingSize));
    int64_t remaining = m_existingSize;
    while (remaining > 0) {
        if (stopRequested()) {
            reader.closeFile();
            error = DownloadGameError::Stopped;
            logInfo() << "[CurlDownloadGameTask] stopped while hashing tmp, url:" << logUrl();
            return false;
        }
        const size_t got = reader.readBytes(buffer.data(), size_t(std::min<int64_t>(remaining, int64_t(buffer.size()))));
        if (got == 0) {
            logCritical() << "m_existingSize is not equal readsize " << m_existingSize - remaining;
            break;
        }
        if (!m_digest.update(buffer.data(), got)) {
            reader.closeFile();
            hash_failed_ = true;
            logCritical() << "[CurlDownloadGameTask] resume hash update failed url:" << logUrl();
            error = DownloadGameError::FileCheckFailed;
            return false;
        }
        remaining -= int64_t(got);
    }
    return true;
}

// Free space is compared with the bytes still to come: a nearly complete temp file must not
// be refused for want of room it already occupies.
bool CurlDownloadGameTask::checkDiskSpace(DownloadGameError &error)
{
    const std::string temp = tempPath();
    const int64_t free = availableSpace(temp);
    if (free < 0) {
        logWarning() << "[downloadTask] cannot get valid disk space from:" << temp;
        return true;
    }
    const int64_t missing = m_totalBytes - m_existingSize;
    if (m_totalBytes >= 1 && free < missing) {
        logInfo() << "[CurlDownloadGameTask][end] url:" << logUrl() << " m_totalBytes " << m_totalBytes.load();
        logWarning() << "[downloadTask]" << "space not enough" << temp << " availableSpace " << free;
        error = DownloadGameError::SpaceNotEnough;
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
        return false;
    }
    return true;
}

void CurlDownloadGameTask::resetTransferState()
{
    file_open_failed_ = false;
    hash_failed_ = false;
    status_error_ = false;
    m_statusCode = 0;
    m_responseHeaders.clear();
    ResolvedIpRegistry::instance().erase(m_url);
}

CURL *CurlDownloadGameTask::CreateHandle(DownloadGameError &error)
{
    logInfo() << "[CurlDownloadGameTask] url:" << logUrl() << "start" << "filePath: " << m_savePath;
    if (!needDownload(m_savePath, m_md5, m_totalBytes)) {
        error = DownloadGameError::Downloaded;
        logInfo() << "[CurlDownloadGameTask][CreateHandle] end url:" << logUrl() << m_savePath;
        return nullptr;
    }
    const std::string temp = tempPath();
    const int64_t tempSize = downloadfs::fileSize(temp);
    if (tempSize > 0)
        m_existingSize = tempSize;
    if (m_existingSize > 0 && !m_supportsRange) {
        logWarning() << "[CurlDownloadGameTask][CreateHandle] Server does not support resume, removing existing file:"
                     << temp << " m_existingSize " << m_existingSize.load();
        downloadfs::deleteFile(temp);
        m_existingSize = 0;
    }
    if (m_existingSize > m_totalBytes) {
        logWarning() << "[CurlDownloadGameTask][CreateHandle] m_existingSize > m_totalBytes" << temp;
        downloadfs::deleteFile(temp);
        m_existingSize = 0;
    }
    if (m_existingSize > 0 && m_existingSize == m_totalBytes) {
        bool handled = false;
        if (!prepareCompleteTemp(error, handled) && handled)
            return nullptr;
    }
    const std::string folder = downloadfs::parentPath(temp);
    if (!ensureFolder(folder)) {
        logInfo() << "[CurlDownloadGameTask][end] url:" << logUrl() << "end";
        logWarning() << "Failed to create directory:" << folder;
        error = DownloadGameError::DirCreateFailed;
        return nullptr;
    }
    resetTransferState();
    if (!m_digest.reset()) {
        logCritical() << "[CurlDownloadGameTask] hash reset failed url:" << logUrl();
        error = DownloadGameError::InitCurlHandlerFailed;
        return nullptr;
    }
    if (m_existingSize > 0 && m_supportsRange && !m_fullMd5.empty() && !hashExistingPart(error))
        return nullptr;
    if (!m_easy) {
        m_easy = createEasyHandle(m_existingSize, DownloadTuning::current().attemptTimeoutMs);
        if (m_easy && !m_headers.empty()) {
            for (const std::string &line : m_headers)
                m_headerList = curl_slist_append(m_headerList, line.c_str());
            curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
        }
    }
    if (!m_easy) {
        logWarning() << "[CurlDownloadGameTask]" << "curl init failed" << logUrl();
        logInfo() << "[CurlDownloadGameTask][end] url:" << logUrl();
        error = DownloadGameError::InitCurlHandlerFailed;
        return nullptr;
    }
    const int64_t offset = (m_supportsRange && m_existingSize >= 1) ? m_existingSize.load() : 0;
    curl_easy_setopt(m_easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    logInfo() << "[CurlDownloadGameTask] set resume offset" << offset << " url " << logUrl();
    if (!checkDiskSpace(error))
        return nullptr;
    m_openMode = (m_existingSize > 0 && m_supportsRange) ? OpenMode::Append : OpenMode::Fresh;
    logInfo() << " openMode " << (m_openMode == OpenMode::Append ? "ab" : "wb") << " m_existingSize " << m_existingSize.load() << " m_supportsRange "
              << m_supportsRange;
    m_speedPending = false;
    applyReceiveBuffer();
    if (m_maxSpeed != 0) {
        curl_easy_setopt(m_easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(m_maxSpeed.load()));
        logInfo() << "[CurlDownloadGameTask] speed share" << m_maxSpeed.load() << "receive buffer" << m_appliedBuffer
                  << "url" << logUrl();
    }
    m_closedOwnOutput = false;
    m_writtenThisAttempt = 0;
    m_startTime = Clock::now();
    logInfo() << "[CurlDownloadGameTask][end] url:" << logUrl();
    return m_easy;
}

CURL *CurlDownloadGameTask::createEasyHandle(int64_t resumeOffset, int64_t timeoutMs)
{
    const std::shared_ptr<CurlDownloadGameTask> self = weak_from_this().lock();
    if (!self || m_url.empty())
        return nullptr;
    CURL *easy = curl_easy_init();
    if (!easy) {
        logCritical() << "[CurlDownloadGameTask] curl_easy_init failed";
        return nullptr;
    }
    const DownloadTuning tuning = DownloadTuning::current();
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    restrictProtocols(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (timeoutMs != 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlDownloadGameTask::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, tuning.lowSpeedLimit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, tuning.lowSpeedTimeS);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, tuning.connectTimeoutS);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlDownloadGameTask::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlDownloadGameTask::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CurlDownloadGameTask::debugCallback);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    m_appliedBuffer = m_receiveBuffer;
    m_bufferPending = false;
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, m_appliedBuffer);
    contenttrust::apply(easy);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
    if (resumeOffset != 0) {
        curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset));
        logInfo() << "[CurlDownloadTask] Resume from:" << resumeOffset << "bytes";
    }
    return easy;
}

bool CurlDownloadGameTask::resetHanlder(DownloadGameError &error)
{
    if (m_easy)
        curl_easy_setopt(m_easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    resetTransferState();
    m_maxReceived = 0;
    m_existingSize = 0;
    m_downloaded = 0;
    m_speedKBps = 0;
    m_blockedTimer = Clock::now();
    m_startTime = Clock::now();
    m_lastSysError = 0;
    return CreateHandle(error) != nullptr;
}

// A complete attempt's bytes are on the disk before the commit renames the file: a crash right
// after the rename must not leave a target of the right name and the wrong content.
void CurlDownloadGameTask::syncOutput()
{
    std::fflush(m_output);
    const int error = FileSeam::current().syncOpenFile(m_output);
    if (error != 0)
        logWarning() << "[CurlDownloadGameTask] sync of tmp file failed url:" << logUrl() << " error " << error;
}

void CurlDownloadGameTask::closeOutput(CURLcode result)
{
    drainHasher();
    if (m_output) {
        if (result == CURLE_OK && !status_error_ && m_statusCode < 400)
            syncOutput();
        std::fflush(m_output);
        std::fclose(m_output);
        m_output = nullptr;
        m_closedOwnOutput = true;
        if (m_cache)
            m_cache->noteWritten(downloadfs::parentPath(tempPath()), m_writtenThisAttempt);
        m_writtenThisAttempt = 0;
    }
    const std::string &temp = tempPath();
    const bool rangeRefused = m_statusCode == 416 || result == CURLE_RANGE_ERROR;
    if (rangeRefused && m_openMode == OpenMode::Append && downloadfs::fileExists(temp)) {
        logWarning() << "[CurlDownloadGameTask] range refused, remove tmp file url:" << logUrl() << " path:" << temp
                     << " http:" << m_statusCode.load() << " curl:" << int(result);
        downloadfs::deleteFile(temp);
        return;
    }
    if (status_error_ && m_openMode == OpenMode::Fresh && downloadfs::fileExists(temp)) {
        logWarning() << "[CurlDownloadGameTask] remove http-error tmp file url:" << logUrl() << " path:" << temp
                     << " http:" << m_statusCode.load();
        downloadfs::deleteFile(temp);
    }
}

bool CurlDownloadGameTask::verifyAndCommit()
{
    const std::string temp = tempPath();
    // An empty file has no body, so nothing ever created its temp file.
    if (m_totalBytes == 0 && !downloadfs::fileExists(temp)) {
        int error = 0;
        if (FILE *file = FileSeam::current().openFile(temp, "wb", &error))
            std::fclose(file);
    }
    const int64_t size = downloadfs::fileSize(temp);
    bool ok = true;
    if (m_md5.empty() && m_fullMd5.empty()) {
        logWarning() << "[CurlDownloadGameTask][result] no digest, size decides url:" << logUrl();
        ok = size == m_totalBytes;
    } else if (m_fullMd5.empty()) {
        std::string digest;
        int64_t hashed = 0;
        if (!headTailMd5(temp, digest, hashed) || !sameDigest(digest, m_md5)) {
            logInfo() << "[CurlDownloadGameTask][result][error] md5:" << digest << " m_md5 " << m_md5 << " localfilesz "
                      << size << " m_totalBytes " << m_totalBytes.load();
            ok = false;
        }
    } else {
        std::string digest;
        if (m_totalBytes != 0 && size != m_totalBytes) {
            logInfo() << "[CurlDownloadGameTask][result][error] localfilesz:" << size << " m_totalBytes "
                      << m_totalBytes.load();
            ok = false;
        } else if (!m_digest.finalHex(digest) || !sameDigest(digest, m_fullMd5)) {
            logCritical() << "[CurlDownloadTask] checkfullMd5Matched failed m_url:" << " range offset "
                          << m_existingSize.load() << " now downloadedsize " << m_downloaded << logUrl()
                          << " localfilesz:" << size << " m_totalBytes:" << m_totalBytes.load() << " m_fullMd5 "
                          << m_fullMd5 << " calc result " << digest << " hash_state " << int(m_digest.state());
            ok = false;
        }
    }
    if (ok && (m_fullMd5.empty() || m_totalBytes != 0) && size != m_totalBytes) {
        logInfo() << "[CurlDownloadGameTask][result][error] localfilesz:" << size << " m_totalBytes "
                  << m_totalBytes.load();
        ok = false;
    }
    if (!ok) {
        const bool removed = downloadfs::deleteFile(temp);
        if (removed)
            logInfo() << "[CurlDownloadGameTask] remove file succeed" << logUrl() << "filepath: " << m_savePath
                      << " actual md5: " << m_md5;
        else
            logInfo() << "[CurlDownloadGameTask] remove file failed" << errno << logUrl() << "filepath: " << m_savePath
                      << " actual md5: " << m_md5;
        return false;
    }
    return replaceTarget("[CurlDownloadTask] ");
}

size_t CurlDownloadGameTask::writeCallback(char *data, size_t size, size_t count, void *task)
{
    auto *self = static_cast<CurlDownloadGameTask *>(task);
    if (!self) {
        logWarning() << "[CurlDownloadGameTask] CurlDownloadGameTask nullptr";
        return 0;
    }
    return self->writeBody(data, size * count);
}

size_t CurlDownloadGameTask::writeBody(const char *data, size_t n)
{
    // The body of an error response is consumed and dropped; it never reaches the temp file.
    if (status_error_ || m_statusCode >= 400)
        return n;
    if (file_open_failed_ || hash_failed_)
        return CURL_WRITEFUNC_ERROR;
    if (!m_output) {
        int error = 0;
        m_output = FileSeam::current().openFile(tempPath(), m_openMode == OpenMode::Append ? "abe" : "wbe", &error);
        if (!m_output) {
            file_open_failed_ = true;
            m_lastSysError = error;
            logWarning() << "[CurlDownloadGameTask][end] url:" << logUrl() << " errorMsg Failed to open file"
                         << tempPath() << std::strerror(error);
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (n == 0)
        return 0;
    size_t written = 0;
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
                return written;
            }
            put = FileSeam::current().writeFile(m_output, data + written, n - written, &error);
            if (put == 0) {
                logCritical() << "[CurlDownloadGameTask] Write callback error: fwrite failed after retry! "
                              << "requested:" << n - written << " written:" << written;
                m_lastSysError = error;
                return written;
            }
        }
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
        if (written == n)
            return n;
    }
    logWarning() << "write failed";
    return 0;
}

// The worker's hasher digests the written bytes beside the next receive; without one (a task
// driven on its own) the digest is fed here.
void CurlDownloadGameTask::hashReceived(const char *data, size_t n)
{
    if (m_hasher) {
        m_hasher->submit(&m_digest, &hash_failed_, data, n);
        return;
    }
    if (!m_digest.update(data, n))
        hash_failed_ = true;
}

void CurlDownloadGameTask::drainHasher()
{
    if (m_hasher)
        m_hasher->drain();
}

size_t CurlDownloadGameTask::headerCallback(char *data, size_t size, size_t count, void *task)
{
    const size_t n = size * count;
    auto *self = static_cast<CurlDownloadGameTask *>(task);
    if (!self || !data || n == 0)
        return n;
    self->takeHeaderLine(std::string(data, n));
    return n;
}

void CurlDownloadGameTask::takeHeaderLine(const std::string &line)
{
    if (line.size() >= 5 && sameNameIgnoringCase(line.substr(0, 5), "HTTP/")) {
        m_responseHeaders.clear();
        size_t pos = line.find_first_of(" \t");
        if (pos == std::string::npos)
            return;
        pos = line.find_first_not_of(" \t", pos);
        int value = 0;
        int digits = 0;
        while (pos != std::string::npos && pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))
               && digits < 9) {
            value = value * 10 + (line[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return;
        m_statusCode = value;
        status_error_ = value > 399;
        if (value > 399)
            logWarning() << "[CurlDownloadGameTask] http error status, discard response body" << " code:" << value
                         << " url:" << logUrl();
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    const std::string name = trimBlanks(line.substr(0, colon));
    if (name.empty() || (name[0] != 'x' && name[0] != 'X'))
        return;
    const std::string value = trimBlanks(line.substr(colon + 1));
    for (auto &entry : m_responseHeaders) {
        if (sameNameIgnoringCase(entry.first, name)) {
            entry.second.push_back(value);
            return;
        }
    }
    m_responseHeaders.emplace_back(name, std::vector<std::string>{value});
}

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
    if (blockedMs > DownloadTuning::current().stallMs && self->m_downloaded > 0) {
        logCritical() << "self->m_blockedTimer blocked too much time, passed(ms)=" << blockedMs;
        return 1;
    }
    self->m_downloaded = received;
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
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        if (comma == std::string::npos)
            comma = rest.size();
        const std::string piece = trimBlanks(rest.substr(pos, comma - pos));
        if (!piece.empty())
            addresses.push_back(piece);
        pos = comma + 1;
    }
    if (!addresses.empty())
        ResolvedIpRegistry::instance().append(m_url, addresses);
}

TransferTrace CurlDownloadGameTask::collectTrace()
{
    TransferTrace trace;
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
    m_dnsMs = int64_t(lookup * 1000);
    m_tcpMs = int64_t((connect - lookup) * 1000);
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
    int64_t elapsed = m_transferMs >= 1 ? m_transferMs : sinceStart;
    if (elapsed <= 0 && m_totalMs != 0)
        elapsed = m_totalMs;
    {
        DownloadLogLine line(DownloadLogLevel::Info);
        line << "[DownloadGameManager]: " << stepTag(DownloadGameManagerStep::WorkerThreadFunc_DownloadSpeedCalculation, {})
             << " url:" << logUrl() << " downloadedBytes:" << bytes << " existingBytes:" << m_existingSize.load()
             << " elapsedMs:" << elapsed << " sessionElapsedMs:" << sinceStart;
        if (bytes < 1 || elapsed < 1) {
            line << " (skip speed: zero size or time)";
        } else {
            const double speedBps = double(bytes) * 1000.0 / double(elapsed);
            m_speedKBps = uint64_t(speedBps / 1024.0);
            line << " speedBps:" << uint64_t(speedBps) << " speedKBps:" << m_speedKBps << " speedMBps:"
                 << speedBps / 1048576.0;
        }
    }
    char *ip = nullptr;
    if (curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        trace.connectedIp = ip;
    trace.resolvedIps = ResolvedIpRegistry::instance().copy(m_url);
    return trace;
}

namespace {

size_t collectHeaders(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<std::string *>(buffer)->append(data, size * count);
    return size * count;
}

size_t dropBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

int probeDebug(CURL *, curl_infotype kind, char *data, size_t size, void *)
{
    if (kind != CURLINFO_TEXT && kind != CURLINFO_HEADER_OUT)
        return 0;
    const std::string text = (data && size > 0) ? std::string(data, size) : std::string();
    if (kind == CURLINFO_TEXT)
        logDebug() << "== curl info: " << logredaction::maskQuery(text);
    else if (kind == CURLINFO_HEADER_OUT)
        logDebug() << "== Send header: " << logredaction::redactHeaderTrace(text);
    return 0;
}

} // namespace

bool CurlDownloadGameTask::preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid)
{
    const std::string shownUrl = logredaction::maskQuery(url);
    CURL *easy = curl_easy_init();
    if (!easy) {
        logDebug() << "[CurlDownloadGameTask] preCheckServerSupport curl init failed" << shownUrl;
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    logInfo() << "[CurlDownloadGameTask] preCheckServerSupport begin";
    const DownloadTuning tuning = DownloadTuning::current();
    std::string headers;
    curl_slist *lines = nullptr;
    // The device id goes out only to hosts that need CDN authentication, as on the download path.
    if (openCdnAuth) {
        lines = curl_slist_append(lines, "sdk-appid: veld");
        lines = curl_slist_append(lines, ("sdk-udid: " + udid).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, tuning.probeConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, tuning.probeTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    restrictProtocols(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    if (lines)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    curl_easy_setopt(easy, CURLOPT_RANGE, "1-2");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collectHeaders);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &dropBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &probeDebug);
    contenttrust::apply(easy);
    const CURLcode result = curl_easy_perform(easy);
    const int64_t costMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (costMs > 3000)
        logInfo() << "[CurlDownloadGameTask] preCheckServerSupport cost time" << costMs;
    if (result != CURLE_OK) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(lines);
        if (result == CURLE_OPERATION_TIMEDOUT)
            logDebug() << "[CurlDownloadGameTask] preCheckServerSupport res is CURLE_OPERATION_TIMEDOUT" << shownUrl;
        else
            logDebug() << "[CurlDownloadGameTask] preCheckServerSupport res is " << int(result) << " url is " << shownUrl;
        return false;
    }
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    const bool hasRange = headers.find("Content-Range: bytes") != std::string::npos
                          || headers.find("content-range: bytes") != std::string::npos;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    curl_easy_cleanup(easy);
    curl_slist_free_all(lines);
    if (status == 206 && hasRange) {
        if (length >= 0 && length != 2)
            logWarning() << "[CurlDownloadGameTask] preCheckServerSupport content length mismatch:" << int64_t(length)
                         << "url:" << shownUrl;
        return true;
    }
    logInfo() << "[CurlDownloadGameTask] preCheckServerSupport range check failed, http:" << status
              << "has Content-Range:" << hasRange << "content length:" << int64_t(length);
    return false;
}

std::string CurlDownloadGameTask::quoteJson(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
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
    if (status < 400 && error != DownloadGameError::NetworkError && error != DownloadGameError::AuthenticationFailed)
        return;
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
    text += "responseHeaders=" + (status > 0 ? formatHeaderBlock(m_responseHeaders) : std::string("no response headers received"));
    writeDownloadLog(DownloadLogLevel::Critical, text);
}

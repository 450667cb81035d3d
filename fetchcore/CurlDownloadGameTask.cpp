// A transfer's set-up, retry preparation, closing, check and commit. Its libcurl callbacks,
// the resume probe and the failure block live beside it (CurlDownloadGameTaskCallbacks.cpp,
// CurlDownloadGameTaskProbe.cpp, CurlDownloadGameTaskFailure.cpp).
#include "CurlDownloadGameTask.h"

#include "CurlTaskText.h"

#include "ContentTrust.h"
#include "DownloadFiles.h"
#include "DownloadGameManager.h"
#include "DownloadHooks.h"
#include "DownloadLogLine.h"
#include "DownloadMd5.h"
#include "DownloadTuning.h"
#include "EasyHandlePool.h"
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

#include <fcntl.h>
#include <unistd.h>

using namespace tasktext;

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
    leavePacer();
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

void CurlDownloadGameTask::joinPacer(TransferPacer *pacer)
{
    if (m_pacer == pacer)
        return;
    leavePacer();
    m_pacer = pacer;
    if (m_pacer)
        m_paceMember = m_pacer->join(TransferPacer::Clock::now());
}

void CurlDownloadGameTask::leavePacer()
{
    if (m_pacer)
        m_pacer->leave(m_paceMember, TransferPacer::Clock::now());
    m_pacer = nullptr;
    m_pausedByPacer = false;
}

TransferPacer::Clock::duration CurlDownloadGameTask::pacerWait(TransferPacer::Clock::time_point now) const
{
    if (!m_pausedByPacer || !m_pacer)
        return TransferPacer::Clock::duration::zero();
    return m_pacer->waitFor(m_paceMember, now);
}

TransferPacer::Clock::duration CurlDownloadGameTask::resumeWhenPaid(TransferPacer::Clock::time_point now)
{
    if (!m_pausedByPacer || !m_easy)
        return TransferPacer::Clock::duration::zero();
    const auto wait = pacerWait(now);
    if (wait > TransferPacer::Clock::duration::zero())
        return wait;
    // libcurl hands the held chunk to the write callback again, possibly right inside this
    // call, which may pause the transfer once more.
    m_pausedByPacer = false;
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
    return TransferPacer::Clock::duration::zero();
}

long CurlDownloadGameTask::receiveBufferFor(uint64_t share)
{
    if (share == 0)
        return kMaxReceiveBuffer;
    return long(std::clamp<uint64_t>(share / 8, uint64_t(kMinReceiveBuffer), uint64_t(kMaxPacedReceiveBuffer)));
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
    if (!mayExist(path) || !downloadfs::fileExists(path))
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

bool CurlDownloadGameTask::mayExist(const std::string &path) const
{
    return !m_cache || m_cache->mayExist(path);
}

void CurlDownloadGameTask::noteMade(const std::string &path) const
{
    if (m_cache)
        m_cache->noteMade(path);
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
    // The move is tried first: where a held target cannot be replaced the move fails, and only
    // then is the target waited for. A fresh target costs no look-up that fails.
    noteMade(m_savePath);
    if (downloadfs::moveFileReplace(temp, m_savePath))
        return true;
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
    noteMade(m_savePath);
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
        releaseEasyHandle();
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
    const int64_t tempSize = mayExist(temp) ? downloadfs::fileSize(temp) : -1;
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
    // The whole-file digest is kept only for a file that has one to match.
    if (!m_fullMd5.empty() && !m_digest.reset()) {
        logCritical() << "[CurlDownloadGameTask] hash reset failed url:" << logUrl();
        error = DownloadGameError::InitCurlHandlerFailed;
        return nullptr;
    }
    if (m_existingSize > 0 && m_supportsRange && !m_fullMd5.empty() && !hashExistingPart(error))
        return nullptr;
    if (!m_easy) {
        m_easy = createEasyHandle(m_existingSize, DownloadTuning::current().attemptTimeoutMs);
        if (m_easy && !m_headers.empty()) {
            // A task may make a handle again (its first one went back after a failed commit):
            // the list is made once.
            if (!m_headerList) {
                for (const std::string &line : m_headers)
                    m_headerList = curl_slist_append(m_headerList, line.c_str());
            }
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
    m_pausedByPacer = false;
    if (m_maxSpeed != 0) {
        logInfo() << "[CurlDownloadGameTask] speed share" << m_maxSpeed.load() << "receive buffer" << m_appliedBuffer
                  << "url" << logUrl();
    }
    m_closedOwnOutput = false;
    m_writtenThisAttempt = 0;
    m_pushedThisAttempt = 0;
    m_startTime = Clock::now();
    logInfo() << "[CurlDownloadGameTask][end] url:" << logUrl();
    return m_easy;
}

CURL *CurlDownloadGameTask::createEasyHandle(int64_t resumeOffset, int64_t timeoutMs)
{
    const std::shared_ptr<CurlDownloadGameTask> self = weak_from_this().lock();
    if (!self || m_url.empty())
        return nullptr;
    CURL *easy = m_handles ? m_handles->take() : curl_easy_init();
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
    // libcurl formats its trace for every transfer while it is on: only when someone reads it.
    const bool trace = m_manager ? m_manager->wantsCurlTrace()
                                 : downloadLogWanted(DownloadLogLevel::Debug) || downloadLogWanted(DownloadLogLevel::Critical);
    if (trace) {
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CurlDownloadGameTask::debugCallback);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    }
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

void CurlDownloadGameTask::releaseEasyHandle()
{
    if (!m_easy)
        return;
    if (m_handles)
        m_handles->give(m_easy);
    else
        curl_easy_cleanup(m_easy);
    m_easy = nullptr;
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

// A complete attempt's bytes are on the disk before the commit renames the file: a power cut
// right after the rename must not leave a target of the right name and the wrong content. A
// failed sync fails the commit, and the file is fetched again.
bool CurlDownloadGameTask::syncChecked()
{
    int error = 0;
    if (m_unsynced >= 0) {
        error = FileSeam::current().syncDescriptor(m_unsynced);
        closeUnsynced();
    } else if (!downloadfs::syncFile(tempPath())) {
        // No file of this attempt is open (an empty file, made by the check): sync it by name.
        error = errno;
    }
    if (error == 0)
        return true;
    // A file system without the call keeps the old behaviour: the move still follows.
    if (error == EINVAL || error == ENOSYS) {
        logWarning() << "[CurlDownloadGameTask] tmp file cannot be synced here url:" << logUrl() << " error " << error;
        return true;
    }
    logCritical() << "[CurlDownloadGameTask] sync of tmp file failed url:" << logUrl() << " error " << error;
    downloadfs::deleteFile(tempPath());
    return false;
}

void CurlDownloadGameTask::closeUnsynced()
{
    if (m_unsynced >= 0)
        ::close(m_unsynced);
    m_unsynced = -1;
}

// The bytes written are handed to the disk's write-back as they arrive, a mebibyte at a time:
// left to the kernel they stay dirty for up to half a minute, and the sync before the commit
// would then write the whole file while the run waits (the end of a large file, and of every
// run, paid for it). Starting the write-back makes nothing durable: the sync still decides the
// commit. In a run it is started on the run's write-back thread, so the transfer never waits
// for the device.
void CurlDownloadGameTask::pushWritten(int64_t atLeast)
{
    const int64_t unpushed = m_writtenThisAttempt - m_pushedThisAttempt;
    if (!m_output || unpushed <= 0 || unpushed < atLeast)
        return;
    if (m_writeBack)
        m_writeBack->request(::fileno(m_output), m_writeBackPending);
    else
        ::sync_file_range(::fileno(m_output), 0, 0, SYNC_FILE_RANGE_WRITE);
    m_pushedThisAttempt = m_writtenThisAttempt;
}

void CurlDownloadGameTask::startWriteback()
{
    if (m_unsynced >= 0)
        ::sync_file_range(m_unsynced, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void CurlDownloadGameTask::closeOutput(CURLcode result)
{
    // The last bytes of a complete body go to the hasher first, so the hasher works through
    // what it is still behind while the file is closed; the sync follows on the commit queue.
    // A failed attempt's digest is never checked (the next attempt hashes the temp file again):
    // what the hasher has not hashed yet is dropped.
    const bool complete = result == CURLE_OK && !status_error_ && m_statusCode < 400;
    if (complete)
        m_feed.finish();
    closeUnsynced();
    if (m_output) {
        std::fflush(m_output);
        // A file whose write-back has begun gets its tail on the way too; a small one is left to
        // the commit, which starts a batch's write-back together.
        if (complete && m_pushedThisAttempt > 0)
            pushWritten(1);
        // Without a descriptor of its own (none left) the file is synced by its name.
        if (complete)
            m_unsynced = ::fcntl(::fileno(m_output), F_DUPFD_CLOEXEC, 0);
        std::fclose(m_output);
        m_output = nullptr;
        m_closedOwnOutput = true;
        if (m_cache)
            m_cache->noteWritten(downloadfs::parentPath(tempPath()), m_writtenThisAttempt);
        m_writtenThisAttempt = 0;
        m_pushedThisAttempt = 0;
    }
    m_feed.end(complete);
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
    return checkComplete() && commitChecked();
}

bool CurlDownloadGameTask::commitChecked()
{
    return syncChecked() && moveChecked();
}

bool CurlDownloadGameTask::moveChecked()
{
    return replaceTarget("[CurlDownloadTask] ");
}

bool CurlDownloadGameTask::checkComplete()
{
    const std::string temp = tempPath();
    // An empty file has no body, so nothing ever created its temp file.
    if (m_totalBytes == 0 && !downloadfs::fileExists(temp)) {
        int error = 0;
        noteMade(temp);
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
        closeUnsynced();
        const bool removed = downloadfs::deleteFile(temp);
        if (removed)
            logInfo() << "[CurlDownloadGameTask] remove file succeed" << logUrl() << "filepath: " << m_savePath
                      << " actual md5: " << m_md5;
        else
            logInfo() << "[CurlDownloadGameTask] remove file failed" << errno << logUrl() << "filepath: " << m_savePath
                      << " actual md5: " << m_md5;
        return false;
    }
    return true;
}

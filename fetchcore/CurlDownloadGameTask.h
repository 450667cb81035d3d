#pragma once

#include "DownloadTypes.h"
#include "MappedHashFeed.h"
#include "Md5State.h"
#include "TransferPacer.h"
#include "WriteBack.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BlockHasher;
class DownloadGameManager;
class EasyHandlePool;
class RunFileCache;

struct TransferTrace
{
    std::string connectedIp;
    std::vector<std::string> resolvedIps;
};

// Carries one file from one URL to its target over one libcurl easy handle, through a temp
// file beside the target named after the MD5 of the URL's path. Always owned by a shared
// pointer; driven by one worker thread at a time. Internal to the engine.
class CurlDownloadGameTask : public std::enable_shared_from_this<CurlDownloadGameTask>
{
public:
    using HeaderList = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // How the temp file is opened on the first body bytes: a fresh file, or appended to the
    // part already on disk (a resumed transfer).
    enum class OpenMode { Fresh, Append };

    static constexpr long kMaxReceiveBuffer = 1048576;
    static constexpr long kMinReceiveBuffer = 16384;
    static constexpr long kMaxRedirects = 10;

    CurlDownloadGameTask(std::string url, std::string savePath);
    ~CurlDownloadGameTask();
    CurlDownloadGameTask(const CurlDownloadGameTask &) = delete;
    CurlDownloadGameTask &operator=(const CurlDownloadGameTask &) = delete;

    void setManager(DownloadGameManager *manager) { m_manager = manager; }
    void setMd5(const std::string &md5, const std::string &fullMd5);
    void setSupportsRange(bool supported) { m_supportsRange = supported; }
    void setTotalBytes(uint64_t bytes) { m_totalBytes = static_cast<int64_t>(bytes); }
    void setHeaders(std::vector<std::string> headers) { m_headers = std::move(headers); }
    // What the run lends the task: the worker's hasher (whole-file digests off the receive
    // path), the run's folder cache and the worker's spare easy handles. Any may be null (the
    // task then does the work itself).
    void setRunTools(BlockHasher *hasher, RunFileCache *cache, EasyHandlePool *handles = nullptr,
                     WriteBack *writeBack = nullptr)
    {
        m_hasher = hasher;
        m_cache = cache;
        m_handles = handles;
        m_writeBack = writeBack;
    }
    // The manager is done with the handle (it is attached to no multi handle): back to the
    // worker's spare handles, or cleaned up without them. The task then holds none.
    void releaseEasyHandle();
    // The run's pacer: the transfer is a member from its attachment to its detachment, and its
    // body waits (paused) whenever the pacer refuses it. Only the worker driving the handle calls.
    void joinPacer(TransferPacer *pacer);
    void leavePacer();
    // A transfer the pacer paused is resumed once its tokens are back; returns how long it must
    // still wait (zero when it runs).
    TransferPacer::Clock::duration resumeWhenPaid(TransferPacer::Clock::time_point now);
    bool pausedByPacer() const { return m_pausedByPacer; }
    // How long a transfer the pacer paused must still wait (zero: it may go on now, or runs).
    TransferPacer::Clock::duration pacerWait(TransferPacer::Clock::time_point now) const;
    // May arrive from any thread: stored, and applied to the handle by its own worker. The share
    // sizes the receive buffer; the rate itself is the run's pacer's.
    void setMaxSpeed(uint64_t bytesPerSecond);
    // The receive buffer that goes with a speed share: share/8 within 16 KiB and 64 KiB, 1 MiB
    // without a limit. Under a limit the pacer pauses a transfer on a chunk it refuses, and
    // libcurl keeps that chunk and hands it back in 16 KiB pieces, moving the rest down each
    // time: a chunk of a megabyte costs tens of megabytes of copying. Small chunks also keep
    // what a transfer takes on credit small.
    static constexpr long kMaxPacedReceiveBuffer = 65536;
    static long receiveBufferFor(uint64_t share);
    void setReceiveBuffer(long bytes);
    long receiveBuffer() const { return m_appliedBuffer; }
    // On the thread that drives the handle, outside libcurl's calls: applies a changed share.
    void applyPendingSpeed();

    CURL *CreateHandle(DownloadGameError &error);
    bool resetHanlder(DownloadGameError &error);
    // result is the attempt's libcurl result: a resumed attempt the server refused as a range
    // (HTTP 416 or CURLE_RANGE_ERROR) loses its temp file so the retry starts from zero.
    // After a complete attempt the file stays open, flushed, for its sync at the commit.
    void closeOutput(CURLcode result = CURLE_OK);
    // The checks and the commit in one (checkComplete, then commitChecked).
    bool verifyAndCommit();
    // Size and digest checks of a complete attempt's temp file; a file that fails them is
    // removed. The manager runs them on the worker and hands a passing file to its commit queue.
    bool checkComplete();
    // Syncs the checked temp file's data to the disk and only then moves it onto the target;
    // false when either fails. Runs on the commit queue's thread while the task is handed over.
    bool commitChecked();
    // Its two steps: the sync (false: it failed and the temp file is gone) and the move.
    bool syncChecked();
    bool moveChecked();
    // Starts writing the checked file's data to the disk without waiting for it.
    void startWriteback();
    // Handed to the commit queue and not yet taken back (it no longer counts for a speed share).
    std::atomic<bool> m_committing{false};
    bool needDownload(const std::string &path, const std::string &md5, int64_t size);
    const std::string &tempPath() const { return m_tempPath; }
    OpenMode openMode() const { return m_openMode; }
    int64_t existingTempSize() const;
    CURL *easyHandle() const { return m_easy; }
    // The manager cleaned the handle up.
    void forgetEasyHandle() { m_easy = nullptr; }
    TransferTrace collectTrace();
    // The "CDN downloadfailed:" block for a failed attempt that the host or network refused.
    void logCdnFailure(const TransferTrace &trace, DownloadGameError error, CURLcode curlCode, CURLMcode multiCode,
                       bool stopRequested) const;
    static std::string quoteJson(const std::string &text);
    static std::string formatHeaderBlock(const HeaderList &headers);

    static bool preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid);
    static std::string makeTempPath(const std::string &url, const std::string &savePath);

    // libcurl's callbacks.
    static size_t writeCallback(char *data, size_t size, size_t count, void *task);
    static size_t headerCallback(char *data, size_t size, size_t count, void *task);
    static int progressCallback(void *task, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);
    static int debugCallback(CURL *handle, curl_infotype kind, char *data, size_t size, void *task);

    // Read by the manager (other workers read the atomics for the progress sum).
    bool m_supportsRange = false;
    std::atomic<bool> file_open_failed_{false};
    std::atomic<bool> hash_failed_{false};
    std::atomic<bool> status_error_{false};
    std::atomic<int32_t> m_statusCode{0};
    HeaderList m_responseHeaders;
    int m_lastSysError = 0; // errno of the failed open or write
    const std::string m_savePath;
    std::string m_md5;
    const std::string m_url;
    std::string m_fullMd5;
    std::atomic<int64_t> m_totalBytes{0};
    std::atomic<int64_t> m_maxReceived{0};
    std::atomic<int64_t> m_existingSize{0};
    int64_t m_downloaded = 0;
    uint64_t m_speedKBps = 0;
    int m_retryCount = 0;
    bool m_waitWarned = false; // the "shares its temp file" warning was written (under the task mutex)
    int64_t m_dnsMs = 0, m_tcpMs = 0, m_tlsMs = 0, m_serverMs = 0, m_transferMs = 0, m_totalMs = 0, m_redirectMs = 0;

private:
    using Clock = std::chrono::steady_clock;

    CURL *createEasyHandle(int64_t resumeOffset, int64_t timeoutMs);
    bool prepareCompleteTemp(DownloadGameError &error, bool &handled);
    bool hashExistingPart(DownloadGameError &error);
    bool checkDiskSpace(DownloadGameError &error);
    bool replaceTarget(const char *tag);
    bool tempMatchesFullMd5();
    bool ensureFolder(const std::string &folder);
    // Whether a file may be at the path (false: the run knows it is not); see RunFileCache.
    bool mayExist(const std::string &path) const;
    void noteMade(const std::string &path) const;
    int64_t availableSpace(const std::string &path);
    void startHashFeed();
    void hashReceived(const char *data, size_t n);
    void closeUnsynced();
    void pushWritten(int64_t atLeast);
    void applyReceiveBuffer();
    size_t writeBody(const char *data, size_t n);
    void takeHeaderLine(const std::string &line);
    void parseResolveInfo(const std::string &line);
    void resetTransferState();
    std::string logUrl() const;
    bool stopRequested() const;

    FILE *m_output = nullptr;
    // The temp file of a complete attempt, flushed and still open until its sync.
    // A complete attempt's temp file, closed as a stream and kept open as a descriptor until
    // its sync: a process with hundreds of streams open pays for each fopen and fclose in
    // libc's list of streams, under one lock for all threads.
    int m_unsynced = -1;
    // Set when this task closed the temp file it had written in the current attempt: nobody
    // else holds it, so the commit needs no lock probe.
    bool m_closedOwnOutput = false;
    OpenMode m_openMode = OpenMode::Fresh;
    std::string m_tempPath;
    BlockHasher *m_hasher = nullptr;
    RunFileCache *m_cache = nullptr;
    EasyHandlePool *m_handles = nullptr;
    std::atomic<long> m_receiveBuffer{kMaxReceiveBuffer};
    std::atomic<bool> m_bufferPending{false};
    long m_appliedBuffer = kMaxReceiveBuffer;
    int64_t m_writtenThisAttempt = 0;
    int64_t m_pushedThisAttempt = 0; // of those, handed to the disk's write-back
    WriteBack *m_writeBack = nullptr;
    WriteBack::Pending m_writeBackPending = std::make_shared<std::atomic<bool>>(false);
    Clock::time_point m_blockedTimer;
    Clock::time_point m_startTime;
    Md5State m_digest;
    // Hands the written bytes to m_hasher; ended by closeOutput, so before the hasher goes.
    MappedHashFeed m_feed;
    CURL *m_easy = nullptr;
    DownloadGameManager *m_manager = nullptr;
    std::atomic<uint64_t> m_maxSpeed{0};
    std::atomic<bool> m_speedPending{false};
    std::vector<std::string> m_headers;
    curl_slist *m_headerList = nullptr;
    TransferPacer *m_pacer = nullptr;
    TransferPacer::Member m_paceMember = 0;
    bool m_pausedByPacer = false;
};

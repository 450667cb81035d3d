// The probe and the three libcurl callbacks of CurlDownloadTask.
#include "NetWork/curldownloadtask.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The most partial writes that writeCallback accepts for one block before it gives up.
constexpr int kWriteRounds = 4;
// This limit and kSlowProbeMs only trigger a log line; neither ends anything.
constexpr qint64 kSlowWriteMs = 5000;
constexpr qint64 kProgressSpacingMs = 200;
constexpr qint64 kSlowProbeMs = 3000;

qint64 monotonicMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so a deadline made by
    // limitTransferTime still fits when progressCallback compares it.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// libcurl's own account of the probe, without the header lines it sent and received.
int probeDebug(CURL *, curl_infotype kind, char *data, size_t size, void *)
{
    // The data is not null-terminated, which is why the size goes along.
    if (kind == CURLINFO_TEXT)
        qDebug().noquote() << "[CurlDownloadTask] curl:" << QByteArray(data, qsizetype(size)).trimmed();
    return 0;
}

// The number between the first and the second blank of the status line; -1 without them.
int statusOfFirstLine(const QByteArray &headers)
{
    // "HTTP/1.1 404 Not Found" gives 404, the text between the blanks at positions 8 and 12. Empty
    // headers give -1.
    const QByteArray line = headers.left(headers.indexOf('\n'));
    const int first = int(line.indexOf(' '));
    const int second = first < 0 ? -1 : int(line.indexOf(' ', first + 1));
    if (second < 0)
        return -1;
    bool ok = false;
    const int status = line.mid(first + 1, second - first - 1).toInt(&ok);
    return ok ? status : -1;
}

} // namespace

void CurlDownloadTask::limitTransferTime()
{
    // Only stores the moment; progressCallback, on the transfer's thread, compares it and ends the
    // transfer.
    m_deadlineMs.store(monotonicMs() + 1000);
}

// Uses a handle of its own, apart from m_curl, and blocks until the answer or a limit comes. It
// must run before prepareTemporaryFile, which reads m_supportsRange.
bool CurlDownloadTask::preCheckServerSupport()
{
    CURL *easy = curl_easy_init();
    if (!easy) {
        qWarning() << "[CurlDownloadTask] curl init failed" << m_url;
        return false;
    }
    qInfo() << " preCheckServerSupport begin";
    QByteArray headers;
    const QByteArray url = m_url.toUtf8();
    // Fixed limits, not taken from m_tuning: 3 seconds to connect and 5 for the whole probe.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    applyTransportRules(easy);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlDownloadTask::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &probeDebug);

    QElapsedTimer timer;
    timer.start();
    const CURLcode res = curl_easy_perform(easy);
    const qint64 elapsed = timer.elapsed();
    if (elapsed > kSlowProbeMs)
        qWarning() << " preCheckServerSupport cost time" << elapsed;
    curl_easy_cleanup(easy);

    if (res != CURLE_OK) {
        if (res == CURLE_OPERATION_TIMEDOUT)
            qWarning() << "[CurlDownloadTask] res is CURLE_OPERATION_TIMEDOUT" << m_url;
        else
            qWarning() << "[CurlDownloadTask] res is unknow error" << m_url << int(res);
        return false;
    }
    const int status = statusOfFirstLine(headers);
    // A redirect or an unreadable status line (-1) passes; finishTransfer judges the status of the
    // real transfer later.
    if (status >= 400 && status <= 599) {
        qWarning() << "[CurlDownloadTask] http code:" << status << m_url;
        return false;
    }
    // The search is case-sensitive, so both spellings are tried; HTTP/2 sends header names in
    // lower case.
    m_supportsRange = headers.contains("Accept-Ranges") || headers.contains("accept-ranges");
    return true;
}

size_t CurlDownloadTask::headerCallback(char *data, size_t size, size_t count, void *userData)
{
    // libcurl takes any other return value as a failure and ends the request.
    const size_t bytes = size * count;
    static_cast<QByteArray *>(userData)->append(data, qsizetype(bytes));
    return bytes;
}

// Must return the number of bytes it was given; anything less makes libcurl end the transfer with
// its write error, which finishTransfer turns into WriteFailed unless a stop was requested.
size_t CurlDownloadTask::writeCallback(char *data, size_t size, size_t count, void *userData)
{
    auto *self = static_cast<CurlDownloadTask *>(userData);
    if (!self) {
        qCritical() << "[CurlDownloadTask] CurlDownloadTask nullptr";
        return 0;
    }
    if (!self->m_file) {
        qCritical() << "[CurlDownloadTask] Write callback error: file pointer invalid!";
        return 0;
    }
    const size_t total = size * count;
    if (total == 0)
        return 0;
    size_t written = 0;
    // Each round writes what the last one left over: of 16384 bytes with 10000 taken first, the
    // second round offers the remaining 6384 from offset 10000.
    for (int round = 0; round < kWriteRounds; ++round) {
        if (self->stopRequested()) {
            qWarning() << "task canceled url " << self->m_url << " fielpath " << self->m_savePath;
            return written;
        }
        QElapsedTimer timer;
        timer.start();
        size_t now = std::fwrite(data + written, 1, total - written, self->m_file);
        if (timer.elapsed() > kSlowWriteMs)
            qWarning() << "duration_ms cost too much time" << timer.elapsed();
        // Nothing written with the stream's error flag set is final. Without the flag, the write
        // is tried once more.
        if (now == 0) {
            if (std::ferror(self->m_file)) {
                qCritical() << "[CurlDownloadTask] Write callback error: fwrite failed! Error:" << errno
                            << " requested:" << (total - written) << " written:" << written;
                return written;
            }
            now = std::fwrite(data + written, 1, total - written, self->m_file);
            if (now == 0) {
                qCritical() << "[CurlDownloadTask] Write callback error: fwrite failed after retry! "
                            << "requested:" << (total - written) << " written:" << written;
                return written;
            }
        }
        // Only bytes the file accepted enter the digest, in file order, so it stays equal to the
        // MD5 of the file's content.
        if (!self->m_fullMd5.isEmpty())
            self->m_hash->addData(QByteArrayView(data + written, qsizetype(now)));
        if (now < total - written)
            qWarning() << "[CurlDownloadTask] Partial write detected! requested:" << (total - written)
                       << " actual:" << now;
        written += now;
        if (written == total)
            return total;
    }
    qWarning() << "write failed";
    return 0;
}

// Runs on the transfer's thread; libcurl also calls it while no data flows, so a stop or a stall
// is noticed on a silent connection. A return value other than 0 ends the transfer.
int CurlDownloadTask::progressCallback(void *userData, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    auto *self = static_cast<CurlDownloadTask *>(userData);
    if (!self) {
        qCritical() << "[CurlDownloadTask]" << " self is nullptr";
        return 1;
    }
    if (self->stopRequested())
        return 1;
    if (self->m_progressTimer.elapsed() > kProgressSpacingMs) {
        // Reports the growth since the last report: 50000 bytes now after 30000 then gives 20000.
        const qint64 delta = qMax<qint64>(0, qint64(dlNow) - self->m_lastReportedBytes);
        self->m_lastReportedBytes = qint64(dlNow);
        const QString url = self->m_url;
        const qint64 total = qint64(dlTotal);
        // The signal is emitted in the thread the task object lives in. The lambda holds copies of
        // its values, and Qt drops the call if the task is deleted first.
        QMetaObject::invokeMethod(
            self, [self, url, delta, total] { emit self->progress(url, delta, total); }, Qt::QueuedConnection);
        self->m_progressTimer.restart();
    }
    const qint64 deadline = self->m_deadlineMs.load();
    if (deadline != 0 && monotonicMs() >= deadline) {
        qWarning() << "[CurlDownloadTask] transfer time limit reached" << self->m_url;
        // Set before the abort, so that finishTransfer can tell this end from a stall.
        self->m_timedOut.store(true);
        return 1;
    }
    if (self->m_blockedTimer.elapsed() > self->m_tuning.stallMs) {
        qCritical() << "self->m_blockedTimer blocked too much time";
        return 1;
    }
    // Only a new highest count restarts the stall clock; calls without fresh bytes let it run on.
    if (qint64(dlNow) > self->m_maxReceivedBytes) {
        self->m_maxReceivedBytes = qint64(dlNow);
        self->m_blockedTimer.restart();
    }
    return 0;
}

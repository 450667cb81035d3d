// The launcher's download of one file: CurlDownloadTask::run and its steps.
#include "NetWork/curldownloadtask.h"

#include "commontool/CommonSDKTools.h"
#include "platform/PlatformFiles.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

// 512 KiB, set only for transfers with a speed limit.
constexpr long kReceiveBufferWithLimit = 524288;

bool isCommittableStatus(long status)
{
    // 200 brings the whole file and 206 the requested range of a resumed one. Any other status,
    // including 0 when no answer came, means the body is not the file.
    return status == 200 || status == 206;
}

} // namespace

// Each way out ends in one signal, canceled for a stop request and finished for everything else,
// and touches nothing of the task after it. The steps that return false have already sent theirs,
// so run just returns.
void CurlDownloadTask::run()
{
    qInfo() << "[CurlDownloadTask] url:" << m_url << "start" << "filePath: " << m_savePath;
    if (stopRequested()) {
        qInfo() << "[CurlDownloadTask] url:" << m_url << " canceled ";
        // The signal gets a local copy because the owner may delete the task, and m_url with it,
        // while the slots are still running.
        const QString url = m_url;
        emit canceled(url, m_paused.load());
        return;
    }
    emit downloadStarted();

    // A file that needs no download ends as a success before the server is asked and before a
    // temporary file is touched.
    if (!needDownload()) {
        finishWith(true, QNetworkReply::UnknownNetworkError, QString(), QString());
        return;
    }
    if (!preCheckServerSupport()) {
        finishWith(false, QNetworkReply::ConnectionRefusedError, networkErrorText(), QStringLiteral("1"));
        return;
    }
    const QString tmpPath = saveTmpPath();
    m_curl = curl_easy_init();
    if (!m_curl) {
        qWarning() << "[CurlDownloadTask]" << "curl init failed" << m_url;
        finishWith(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QStringLiteral("99"));
        return;
    }
    // The curl handle exists from here on, so each failure inside these two calls closeTransfer
    // before it sends its signal.
    if (!prepareTemporaryFile(tmpPath) || !openTemporaryFile(tmpPath))
        return;

    setTransferOptions();
    m_blockedTimer.start();
    const CURLcode result = curl_easy_perform(m_curl);
    long httpStatus = 0;
    // Status and file position are read before closeTransfer. The transfer is closed before
    // finishTransfer because that works on the file by its path: it measures it, checks it and
    // renames it.
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    const long filePosAfter = std::ftell(m_file);
    qInfo() << "[CurlDownloadTask]" << " filePosAfter:" << filePosAfter;
    closeTransfer();
    finishTransfer(int(result), httpStatus, filePosAfter, tmpPath);
}

// Steps before the file is opened: what of an earlier attempt can be kept, the folder, the
// free space and a stop request that came meanwhile.
bool CurlDownloadTask::prepareTemporaryFile(const QString &tmpPath)
{
    const QFileInfo tmpInfo(tmpPath);
    // The size of the kept part is also the offset at which the transfer resumes; 0 means a fresh
    // start.
    m_existingSize = tmpInfo.isFile() ? tmpInfo.size() : 0;
    // Without range support the server sends the file from its first byte, and appending that to
    // the kept part would spoil it.
    if (m_existingSize > 0 && !m_supportsRange) {
        qWarning() << "[CurlDownloadTask] Server does not support resume, removing existing file:" << tmpPath
                   << " m_existingSize " << m_existingSize;
        removeFile(tmpPath);
        m_existingSize = 0;
    }
    // A part longer than the file cannot be its beginning: with a total of 1000, 400 kept bytes
    // resume at 400 while 1200 are thrown away. An unknown total of 0 discards any kept part.
    // Setting the size to 0 also makes openTemporaryFile truncate the file, even if the removal
    // failed.
    if (m_existingSize > m_totalBytes) {
        qWarning() << "[CurlDownloadTask] m_existingSize > m_totalBytes" << tmpPath;
        removeFile(tmpPath);
        m_existingSize = 0;
    }
    // The digest has to start empty, because openTemporaryFile feeds it the kept bytes first.
    m_hash->reset();

    const QString folder = tmpInfo.absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning() << "Failed to create directory:" << folder;
        closeTransfer();
        finishWith(false, QNetworkReply::ContentAccessDenied, tr("Failed to open save file!"), QStringLiteral("13"));
        return false;
    }
    // Room is asked for the whole file, not just for the part still to come; an unknown size of 0
    // skips the test.
    if (m_totalBytes > 0 && !PlatformFiles::hasRoomFor(PlatformFiles::freeBytes(folder), m_totalBytes)) {
        qWarning() << "[downloadTask]" << "space not enough" << tmpPath;
        closeTransfer();
        finishWith(false, QNetworkReply::NoError,
                   tr("There is not enough space for downloading, please clean up and try again"),
                   QStringLiteral("12"));
        return false;
    }
    if (stopRequested()) {
        qWarning() << "task canceled url " << m_url << " fielpath " << m_savePath;
        closeTransfer();
        const QString url = m_url;
        emit canceled(url, m_paused.load());
        return false;
    }
    return true;
}

bool CurlDownloadTask::openTemporaryFile(const QString &tmpPath)
{
    // "w" truncates and the "a" used below appends; "b" means binary, and "e" closes the
    // descriptor on exec so that child processes do not inherit it.
    const char *mode = "wbe";
    if (m_existingSize > 0) {
        // Only the full MD5 uses the running digest. With 400 kept bytes it must cover bytes 0 to
        // 399 before the transfer appends from 400. If they cannot be read the download still goes
        // on, but the digest is incomplete and checksumsMatch rejects the file at the end.
        if (!m_fullMd5.isEmpty()) {
            QFile existing(tmpPath);
            if (existing.open(QIODevice::ReadOnly)) {
                const QByteArray head = existing.read(m_existingSize);
                if (head.size() < m_existingSize)
                    qCritical() << "m_existingSize is not equal readsize " << m_existingSize << head.size();
                m_hash->addData(head);
            } else {
                qWarning() << "last error " << existing.errorString();
            }
        }
        mode = "abe";
    }
    qInfo() << " openMode " << mode << " m_existingSize " << m_existingSize << " m_supportsRange " << m_supportsRange;

    m_file = std::fopen(QFile::encodeName(tmpPath).constData(), mode);
    if (!m_file) {
        const QString message = QStringLiteral("Failed to open file '%1': %2")
                                    .arg(tmpPath, QString::fromLocal8Bit(::strerror(errno)));
        qWarning().noquote() << message;
        closeTransfer();
        finishWith(false, QNetworkReply::ContentAccessDenied, tr("Failed to open save file!"), QStringLiteral("13"));
        return false;
    }
    return true;
}

void CurlDownloadTask::setTransferOptions()
{
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData()); // libcurl keeps a copy
    applyTransportRules(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlDownloadTask::writeCallback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    // libcurl calls the progress callback only when NOPROGRESS is switched off.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlDownloadTask::progressCallback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    // With redirects followed, the status read after the transfer is that of the last answer.
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTimeS seconds is broken
    // off by libcurl as timed out.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, m_tuning.lowSpeedLimit);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, m_tuning.lowSpeedTimeS);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, m_tuning.connectTimeoutS);
    if (m_existingSize > 0 && m_supportsRange) {
        // Has to match the append mode chosen in openTemporaryFile: both depend on m_existingSize,
        // which is above 0 only when the server supports ranges.
        curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_existingSize));
        qInfo() << "[CurlDownloadTask] Resume from:" << m_existingSize << "bytes";
    }
    if (m_maxSpeed > 0) {
        qInfo() << " m_maxSpeed " << m_maxSpeed;
        curl_easy_setopt(m_curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(m_maxSpeed));
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, kReceiveBufferWithLimit);
    }
}

// Everything after the transfer: a stop request, a transfer error, an answer that is not the
// file, then size, checksums and the move into place.
void CurlDownloadTask::finishTransfer(int result, long httpStatus, long filePosAfter, const QString &tmpPath)
{
    // Tested before the result, since a transfer broken off on request also ends with an error
    // code and would be reported as a failure. The temporary file stays, so a later run can resume
    // from it.
    if (stopRequested()) {
        qInfo() << " m_url " << m_url << " m_cancelled " << m_cancelled.load() << " m_paused " << m_paused.load();
        const QString url = m_url;
        emit canceled(url, m_paused.load());
        return;
    }
    // Other transfer errors keep the temporary file for a resume. A range error goes on to the
    // status and size tests instead, which remove a file that is not complete, so the next attempt
    // starts from the beginning.
    if (result != CURLE_OK && result != CURLE_RANGE_ERROR) {
        // The reported code is libcurl's own number; a transfer the task itself finds timed out is
        // given as CURLE_OPERATION_TIMEDOUT, 28.
        const int code = transferTimedOut() ? int(CURLE_OPERATION_TIMEDOUT) : result;
        qCritical() << " m_url downloade failed " << ::strerror(errno) << " res " << code << " error "
                    << curl_easy_strerror(CURLcode(code)) << " url " << m_url;
        finishWith(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QString::number(code));
        return;
    }
    if (!isCommittableStatus(httpStatus)) {
        qCritical() << "[CurlDownloadTask] http status" << httpStatus << "is not the file, url" << m_url;
        // The body of an error page may have been written to the file; left there, the next run
        // would take it for the beginning of the download.
        removeFile(tmpPath);
        finishWith(false, QNetworkReply::UnknownNetworkError, networkErrorText(),
                   QString::number(int(CURLE_HTTP_RETURNED_ERROR)));
        return;
    }

    // The bytes still missing: a total of 1000 with 400 kept and 550 reported leaves 50. The
    // result never drops below 0, and an unknown total gives 0.
    const qint64 remainder =
        m_totalBytes == 0 ? 0 : qMax<qint64>(0, m_totalBytes - m_existingSize - m_lastReportedBytes);
    emit progress(m_url, remainder, m_totalBytes);
    const QFileInfo tmpInfo(tmpPath);
    const qint64 actual = tmpInfo.isFile() ? tmpInfo.size() : 0;
    qInfo() << "[CurlDownloadTask] File size check - expected:" << m_totalBytes << " actual:" << actual
            << " filePosAfter:" << filePosAfter << " url " << m_url << " progress " << remainder;
    // A file of the wrong size is removed rather than resumed; an unknown total skips the test.
    if (m_totalBytes != 0 && actual != m_totalBytes) {
        qCritical() << "[CurlDownloadTask] checkSizeMatched failed m_url:" << m_url << m_totalBytes << actual;
        removeFile(tmpPath);
        finishWith(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QStringLiteral("16"));
        return;
    }
    if (!checksumsMatch(tmpPath)) {
        int error = 0;
        if (!removeFile(tmpPath, &error))
            qCritical() << "[CurlDownloadTask] remove saveTmpPath" << tmpPath << " ret " << false << " latserror :"
                        << ::strerror(error);
        finishWith(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QStringLiteral("15"));
        return;
    }
    QString renameError;
    // The save path is touched only now, after size and checksums have passed, so an earlier file
    // there survives a failed download. A failed rename reports the same code as a checksum
    // mismatch.
    if (!PlatformFiles::renameOver(tmpPath, m_savePath, &renameError)) {
        qCritical() << "[CurlDownloadTask] rename" << renameError;
        finishWith(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QStringLiteral("15"));
        return;
    }
    qInfo() << "[CurlDownloadTask] Download completed successfully:" << m_url;
    finishWith(true, QNetworkReply::NoError, QString(), QString());
}

bool CurlDownloadTask::checksumsMatch(const QString &tmpPath)
{
    // The full MD5 takes precedence, and the part MD5 counts only without it. With neither, the
    // file passes on its status and size alone.
    if (m_fullMd5.isEmpty()) {
        if (m_md5.isEmpty()) {
            qWarning() << "part m_md5 is empty";
            return true;
        }
        if (CommonSDKTools::checkMd5Matched(tmpPath, m_md5))
            return true;
        qWarning() << "part m_md5 check failed" << false;
        return false;
    }
    // Uses the digest built up during the run instead of reading the file again. toHex gives
    // lower-case digits and the comparison is case-sensitive, so m_fullMd5 has to be lower case.
    const QString calculated = QString::fromLatin1(m_hash->result().toHex());
    if (calculated == m_fullMd5)
        return true;
    qCritical() << "[CurlDownloadTask] checkfullMd5Matched failed m_url:" << m_url
                << " local file size:" << QFileInfo(tmpPath).size() << " m_totalBytes:" << m_totalBytes
                << " m_fullMd5 " << m_fullMd5 << " calc result " << calculated;
    return false;
}

// The task's last act: the owner may delete it as soon as the signal arrives, so nothing of
// the task is read after the emission.
void CurlDownloadTask::finishWith(bool success, QNetworkReply::NetworkError error, const QString &errorString,
                                  const QString &errorCode)
{
    const QString url = m_url;
    qInfo() << "[CurlDownloadTask] url:" << url << "end";
    emit finished(url, success, error, errorString, errorCode);
}

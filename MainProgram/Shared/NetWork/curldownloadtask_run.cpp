// The steps of one download, shared by the launcher and the self-updater, and the launcher's
// report of their outcome.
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

// What a finished transfer may commit: the file or a resumed part of it, and where the rules
// allow it a resumption of a file that was complete already.
bool isCommittableStatus(long status, bool resumed, bool acceptRangeNotSatisfiable)
{
    // A resumed request may come back as 206 or as 200, and both pass here because the size and
    // checksum steps still judge the bytes. 416 passes only when the request was resumed and the
    // rules ask for it; under the default rules it is refused like an error page.
    return status == 200 || status == 206 || (resumed && acceptRangeNotSatisfiable && status == 416);
}

QString systemErrorText(int error)
{
    // strerror answers in the encoding of the current locale, so the text is converted from that
    // and not from UTF-8.
    return QString::fromLocal8Bit(::strerror(error));
}

} // namespace

// Runs on the pool thread with the default rules: plain HTTP is allowed and 416 is refused.
// curlCode stays 0 unless download() ends in WriteFailed or TransferFailed.
void CurlDownloadTask::run()
{
    int curlCode = 0;
    const Outcome outcome = download(Rules(), &curlCode);
    // A stop is reported without the "end" line.
    if (outcome != Outcome::Stopped)
        logEnd();
    // The report is built for every outcome; for Stopped, AlreadyComplete and Done it is empty and
    // reportOutcome does not use it. This must stay the last statement, since the owner may delete
    // the task once the signal is out.
    reportOutcome(outcome, failureReport(outcome, curlCode));
}

// The launcher's words for a failure: the network text for most, and a code of its own for
// each step that can fail.
CurlDownloadTask::FailureReport CurlDownloadTask::failureReport(Outcome outcome, int curlCode)
{
    using E = QNetworkReply::NetworkError;
    const QString network = networkErrorText();
    switch (outcome) {
    case Outcome::PreCheckFailed:
        return {E::ConnectionRefusedError, network, QStringLiteral("1")};
    case Outcome::NoTransferHandle:
        return {E::UnknownNetworkError, network, QStringLiteral("99")};
    case Outcome::NoFolder:
    case Outcome::OpenFailed:
        return {E::ContentAccessDenied, tr("Failed to open save file!"), QStringLiteral("13")};
    case Outcome::NoSpace:
        // The network error stays NoError here, so a receiver has to tell this failure by the
        // success flag and the code "12".
        return {E::NoError, tr("There is not enough space for downloading, please clean up and try again"),
                QStringLiteral("12")};
    case Outcome::WriteFailed:
    case Outcome::TransferFailed:
        // The libcurl code goes out as decimal text, so a transfer ended by limitTransferTime
        // gives "28" and an answer that is not the file gives "22".
        return {E::UnknownNetworkError, network, QString::number(curlCode)};
    case Outcome::SizeMismatch:
        return {E::UnknownNetworkError, network, QStringLiteral("16")};
    case Outcome::ChecksumMismatch:
    case Outcome::RenameFailed:
        return {E::UnknownNetworkError, network, QStringLiteral("15")};
    case Outcome::Stopped:
    case Outcome::AlreadyComplete:
    case Outcome::Done:
        break;
    }
    return {};
}

// Runs the steps in a fixed order, each relying on the one before: the probe sets m_supportsRange,
// which decides what prepareTemporaryFile keeps; that sets m_existingSize, which decides the open
// mode and the resume offset. Once the handle exists, a step that fails calls closeTransfer
// itself, so the early returns below need no clean-up.
CurlDownloadTask::Outcome CurlDownloadTask::download(const Rules &rules, int *curlCode)
{
    qInfo() << "[CurlDownloadTask] url:" << m_url << "start" << "filePath: " << m_savePath;
    // A task stopped while it was still queued ends here, before downloadStarted, so its owner
    // gets canceled alone.
    if (stopRequested()) {
        qInfo() << "[CurlDownloadTask] url:" << m_url << " canceled ";
        return Outcome::Stopped;
    }
    emit downloadStarted();

    // Comes before the probe, so a valid file at the save path costs no request.
    if (!needDownload())
        return Outcome::AlreadyComplete;
    if (!preCheckServerSupport())
        return Outcome::PreCheckFailed;
    const QString tmpPath = saveTmpPath();
    m_curl = curl_easy_init();
    if (!m_curl) {
        qWarning() << "[CurlDownloadTask]" << "curl init failed" << m_url;
        return Outcome::NoTransferHandle;
    }
    if (const std::optional<Outcome> failure = prepareTemporaryFile(tmpPath))
        return *failure;
    if (const std::optional<Outcome> failure = openTemporaryFile(tmpPath))
        return *failure;

    setTransferOptions(rules);
    // The stall clock starts right before the transfer, so the time spent connecting counts
    // towards stallMs as well. progressCallback restarts it when new bytes arrive.
    m_blockedTimer.start();
    const CURLcode performed = curl_easy_perform(m_curl);
    // Stays 0 when no answer came, and 0 is not a status that finishTransfer accepts. It has to be
    // read while the handle still exists.
    long httpStatus = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    const long filePosAfter = std::ftell(m_file);
    qInfo() << "[CurlDownloadTask]" << " filePosAfter:" << filePosAfter;
    // Closing flushes what stdio still buffers. Without it the size check, the checksum of the
    // file and the rename could work on a file that lacks its last bytes.
    closeTransfer();
    return finishTransfer(rules, int(performed), httpStatus, filePosAfter, tmpPath, curlCode);
}

// Steps before the file is opened: what of an earlier attempt can be kept, the folder, the
// free space and a stop request that came meanwhile.
std::optional<CurlDownloadTask::Outcome> CurlDownloadTask::prepareTemporaryFile(const QString &tmpPath)
{
    const QFileInfo tmpInfo(tmpPath);
    // A missing file, or something at that path that is not a file, counts as no earlier part.
    m_existingSize = tmpInfo.isFile() ? tmpInfo.size() : 0;
    if (m_existingSize > 0 && !m_supportsRange) {
        qWarning() << "[CurlDownloadTask] Server does not support resume, removing existing file:" << tmpPath
                   << " m_existingSize " << m_existingSize;
        removeFile(tmpPath);
        m_existingSize = 0;
    }
    // With an unknown size (m_totalBytes 0) every part on disk is larger than the total and is
    // dropped, so resuming needs a known size. A part of exactly the full size is kept: with 1000
    // of 1000 bytes present the request starts at offset 1000, which a server may answer with 416.
    if (m_existingSize > m_totalBytes) {
        qWarning() << "[CurlDownloadTask] m_existingSize > m_totalBytes" << tmpPath;
        removeFile(tmpPath);
        m_existingSize = 0;
    }
    // The running digest must cover this attempt's file from its first byte; openTemporaryFile
    // adds the kept part and writeCallback the new bytes.
    m_hash->reset();

    const QString folder = tmpInfo.absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning() << "Failed to create directory:" << folder;
        closeTransfer();
        return Outcome::NoFolder;
    }
    // Asks for room for the whole file even when part of it is on disk: with 600 of 1000 bytes
    // present it still wants 1000 free. An unknown size skips the check.
    if (m_totalBytes > 0 && !PlatformFiles::hasRoomFor(PlatformFiles::freeBytes(folder), m_totalBytes)) {
        qWarning() << "[downloadTask]" << "space not enough" << tmpPath;
        closeTransfer();
        return Outcome::NoSpace;
    }
    // Catches a stop that arrived during the probe. The part on disk is left alone, so a later
    // attempt can resume from it.
    if (stopRequested()) {
        qWarning() << "task canceled url " << m_url << " fielpath " << m_savePath;
        closeTransfer();
        return Outcome::Stopped;
    }
    return std::nullopt;
}

// Opens the temporary file for appending when an earlier attempt is resumed (the part on
// disk primes the full-file digest), else afresh. Close-on-exec: a program may start others
// while a download is running.
std::optional<CurlDownloadTask::Outcome> CurlDownloadTask::openTemporaryFile(const QString &tmpPath)
{
    // "w" empties the file and "a" keeps it and writes at its end. Appending is needed for a
    // resume, because libcurl then delivers only the bytes after the offset.
    const char *mode = "wbe";
    if (m_existingSize > 0) {
        if (!m_fullMd5.isEmpty()) {
            QFile existing(tmpPath);
            if (existing.open(QIODevice::ReadOnly)) {
                // MD5 depends on the order of its input, so the old part goes in before the first
                // new byte. It is read into memory in one piece. A short read is only logged here;
                // the digest then misses bytes and checksumsMatch turns the file down.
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
        // errno belongs to the fopen above and has to be read before another library call can
        // change it.
        const QString message = QStringLiteral("Failed to open file '%1': %2").arg(tmpPath, systemErrorText(errno));
        qWarning() << "[CurlDownloadTask] failed to open file, url:" << m_url << ", errorMsg: " << message;
        closeTransfer();
        return Outcome::OpenFailed;
    }
    return std::nullopt;
}

void CurlDownloadTask::setTransferOptions(const Rules &rules)
{
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData()); // libcurl keeps a copy
    applyTransportRules(m_curl);
    // Must follow applyTransportRules: a later setting of the same option replaces the earlier
    // one, so the narrower list wins.
    if (rules.httpsOnly) {
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlDownloadTask::writeCallback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    // libcurl calls progressCallback only with this switched off. Stop requests, the stall limit
    // and limitTransferTime all depend on that callback.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlDownloadTask::progressCallback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    // libcurl's own limit: with the default tuning, less than 10240 bytes per second for 30
    // seconds ends the transfer. It works beside the stall check in progressCallback.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, m_tuning.lowSpeedLimit);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, m_tuning.lowSpeedTimeS);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, m_tuning.connectTimeoutS);
    // The same condition as "resumed" in finishTransfer; keep the two alike. With 400 bytes on
    // disk the request asks for the file from offset 400.
    if (m_existingSize > 0 && m_supportsRange) {
        curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_existingSize));
        qInfo() << "[CurlDownloadTask] Resume from:" << m_existingSize << "bytes";
    }
    // Without a cap both the speed and the receive buffer stay at libcurl's defaults.
    if (m_maxSpeed > 0) {
        qInfo() << " m_maxSpeed " << m_maxSpeed;
        curl_easy_setopt(m_curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(m_maxSpeed));
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, rules.receiveBufferWithLimit);
    }
}

// Everything after the transfer: a stop request, a transfer error, an answer that is not the
// file, then size, checksums and the move into place.
CurlDownloadTask::Outcome CurlDownloadTask::finishTransfer(const Rules &rules, int performed, long httpStatus,
                                                           long filePosAfter, const QString &tmpPath,
                                                           int *curlCode)
{
    // Has to come first: the callbacks stop a transfer by making libcurl fail, so a pause would
    // otherwise be reported as a transfer error. The temporary file stays for a later resume.
    if (stopRequested()) {
        qInfo() << " m_url " << m_url << " m_cancelled " << m_cancelled.load() << " m_paused " << m_paused.load();
        return Outcome::Stopped;
    }
    int result = performed;
    // A transfer ended by progressCallback arrives as "aborted by callback". Only the
    // limitTransferTime case is renamed to a time-out; a stall keeps libcurl's abort code.
    if (result != CURLE_OK && result != CURLE_RANGE_ERROR && transferTimedOut())
        result = CURLE_OPERATION_TIMEDOUT;
    const bool resumed = m_existingSize > 0 && m_supportsRange;
    // An error page (a 404 behind a redirect, say) is never taken for the file.
    if ((result == CURLE_OK || result == CURLE_RANGE_ERROR)
        && !isCommittableStatus(httpStatus, resumed, rules.resumeAcceptsRangeNotSatisfiable)) {
        qCritical() << "[CurlDownloadTask] http status" << httpStatus << "is not the file, url" << m_url;
        // The body of the error page may already be in the file, even appended to a good part, and
        // a later attempt would resume on top of it.
        removeFile(tmpPath);
        result = CURLE_HTTP_RETURNED_ERROR;
    }
    // CURLE_RANGE_ERROR goes on to the checks: it means the server ignored the offset. With 600 of
    // 1000 bytes on disk the file stays at 600, fails the size check and is deleted, so the next
    // attempt starts afresh. The other errors leave the part in place for a resume.
    if (result != CURLE_OK && result != CURLE_RANGE_ERROR) {
        const char *lead = result == CURLE_WRITE_ERROR
                               ? "[CurlDownloadTask] m_url downloade failed curl_easy_write error: "
                               : " m_url downloade failed ";
        qCritical() << lead << ::strerror(errno) << " res " << result << " error "
                    << curl_easy_strerror(CURLcode(result)) << " url " << m_url;
        *curlCode = result;
        return result == CURLE_WRITE_ERROR ? Outcome::WriteFailed : Outcome::TransferFailed;
    }

    // The bytes that progressCallback has not reported yet because of its spacing. With 1000 in
    // total, 400 from an earlier attempt and 450 reported, 150 are left. m_lastReportedBytes
    // counts this transfer only, hence the separate m_existingSize.
    const qint64 remainder =
        m_totalBytes == 0 ? 0 : qMax<qint64>(0, m_totalBytes - m_existingSize - m_lastReportedBytes);
    emit progress(m_url, remainder, m_totalBytes);
    const QFileInfo tmpInfo(tmpPath);
    const qint64 actual = tmpInfo.isFile() ? tmpInfo.size() : 0;
    qInfo() << "[CurlDownloadTask] File size check - expected:" << m_totalBytes << " actual:" << actual
            << " filePosAfter:" << filePosAfter << " url " << m_url << " progress " << remainder;
    // A total of 0 means the size is unknown, and then the checksums alone decide.
    if (m_totalBytes != 0 && actual != m_totalBytes) {
        qCritical() << "[CurlDownloadTask] checkSizeMatched failed m_url:" << m_url << " expected:" << m_totalBytes
                    << " actual:" << actual;
        // The file goes before the report: the owner may start the next attempt at once.
        removeFile(tmpPath);
        return Outcome::SizeMismatch;
    }
    if (!checksumsMatch(tmpPath)) {
        int error = 0;
        // A file with the wrong content must not survive, or the next attempt would resume from
        // it.
        const bool removed = removeFile(tmpPath, &error);
        if (!removed)
            qCritical() << "[CurlDownloadTask] remove saveTmpPath" << tmpPath << " ret " << false << " latserror :"
                        << systemErrorText(error);
        qCritical() << "[CurlDownloadTask] md5 check failed,  file path:" << tmpPath << " remove is success:" << removed
                    << error;
        return Outcome::ChecksumMismatch;
    }
    // One rename over the save path: the old file stays until the new one is in place.
    QString renameError;
    // The temporary file lies in the folder of the save path, so the move stays within one folder.
    // When it fails, the finished temporary file is left where it is.
    if (!PlatformFiles::renameOver(tmpPath, m_savePath, &renameError)) {
        qCritical() << "[CurlDownloadTask] rename fail ,path:" << m_savePath << " latserror :" << renameError;
        return Outcome::RenameFailed;
    }
    qInfo() << "[CurlDownloadTask] Download completed successfully:" << m_url;
    return Outcome::Done;
}

// The full-file MD5 takes precedence: when it is set, the running digest decides and m_md5 is not
// looked at. With neither set, the file is accepted on its size alone.
bool CurlDownloadTask::checksumsMatch(const QString &tmpPath)
{
    if (m_fullMd5.isEmpty()) {
        if (m_md5.isEmpty()) {
            qWarning() << "[CurlDownloadTask] url:" << m_url << "part m_md5 is empty";
            return true;
        }
        if (CommonSDKTools::checkMd5Matched(tmpPath, m_md5))
            return true;
        qWarning() << "[CurlDownloadTask] url:" << m_url << "part m_md5 check failed" << false;
        return false;
    }
    // toHex gives lower-case digits and the comparison is case-sensitive, so m_fullMd5 has to be
    // in lower case to match.
    const QString calculated = QString::fromLatin1(m_hash->result().toHex());
    if (calculated == m_fullMd5)
        return true;
    qCritical() << "[CurlDownloadTask] checkfullMd5Matched failed m_url:" << m_url
                << " local file size:" << QFileInfo(tmpPath).size() << " m_totalBytes:" << m_totalBytes
                << " m_fullMd5 " << m_fullMd5 << " calc result " << calculated;
    return false;
}

void CurlDownloadTask::reportOutcome(Outcome outcome, const FailureReport &failure)
{
    // A local copy, so that the address does not depend on a task the receiver may delete.
    const QString url = m_url;
    switch (outcome) {
    case Outcome::Stopped:
        emit canceled(url, m_paused.load());
        return;
    case Outcome::AlreadyComplete:
        // success is true although the error value is UnknownNetworkError; that value sets a file
        // that was already there apart from a fresh download, which carries NoError.
        emit finished(url, true, QNetworkReply::UnknownNetworkError, QString(), QString());
        return;
    case Outcome::Done:
        emit finished(url, true, QNetworkReply::NoError, QString(), QString());
        return;
    default:
        emit finished(url, false, failure.error, failure.errorString, failure.errorCode);
        return;
    }
}

void CurlDownloadTask::logEnd() const
{
    qInfo() << "[CurlDownloadTask] url:" << m_url << "end";
}

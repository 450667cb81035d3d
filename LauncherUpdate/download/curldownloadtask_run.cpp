// The updater's download of one file: its own CurlDownloadTask::run. Every failure carries a
// text for the player; the code text is empty or "-" and libcurl's code.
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

// A long, because curl_easy_setopt is variadic and reads this option as one; a plain int could be
// misread.
constexpr long kReceiveBufferWithLimit = 32768;

// What a finished transfer may commit: the file, a resumed part of it, or a resumption of a
// file that was complete already (the size and checksum checks still decide).
bool isCommittableStatus(long status, bool resumed)
{
    // With 400 bytes on disk, 206 brings the rest. If the file was already complete, the range
    // starts at its end and the server answers 416, which counts only for a resumed transfer;
    // without a resumption it is an error like a 404.
    return status == 200 || status == 206 || (resumed && status == 416);
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

} // namespace

// Runs on a pool thread and blocks until the transfer is over. Each way out emits exactly one
// ending signal, finished or canceled, after which the method returns. Data goes to the temporary
// file first and reaches the save path only after the status, size and checksum checks. Once the
// curl handle exists, an early exit must call closeTransfer before it reports.
void CurlDownloadTask::run()
{
    qInfo() << "[CurlDownloadTask] url:" << m_url << "start" << "filePath: " << m_savePath;
    // The owner may delete the task as soon as its last signal arrives: nothing of the task is
    // read after the emission that ends it.
    const QString url = m_url;
    const auto logEnd = [&url] { qInfo() << "[CurlDownloadTask] url:" << url << "end"; };
    const auto report = [this, &url](bool success, QNetworkReply::NetworkError error, const QString &text,
                                     const QString &code) { emit finished(url, success, error, text, code); };
    const auto reportCanceled = [this, &url] { emit canceled(url, m_paused.load()); };
    const QString openFileText = tr("Failed to open save file!");
    const QString noSpaceText = tr("There is not enough space for downloading, please clean up and try again");

    if (stopRequested()) {
        qInfo() << "[CurlDownloadTask] url:" << url << " canceled ";
        logEnd();
        reportCanceled();
        return;
    }
    emit downloadStarted();

    // Nothing has to be fetched, so the task ends as a success without a transfer. Receivers have
    // to go by the success flag, as the error value here is UnknownNetworkError.
    if (!needDownload()) {
        logEnd();
        report(true, QNetworkReply::UnknownNetworkError, QString(), QString());
        return;
    }
    if (!preCheckServerSupport()) {
        logEnd();
        report(false, QNetworkReply::ConnectionRefusedError,
               tr("Download link verification failed. Please try again."), QString());
        return;
    }

    const QString tmpPath = saveTmpPath();
    m_curl = curl_easy_init();
    if (!m_curl) {
        logEnd();
        qWarning() << "[CurlDownloadTask]" << "curl init failed" << url;
        report(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QStringLiteral("-99"));
        return;
    }

    const QFileInfo tmpInfo(tmpPath);
    // Bytes left by an earlier attempt; this size becomes the resume offset, so the file must not
    // change before it is opened below.
    m_existingSize = tmpInfo.isFile() ? tmpInfo.size() : 0;
    if (m_existingSize > 0 && !m_supportsRange) {
        qWarning() << "[CurlDownloadTask] Server does not support resume, removing existing file:" << tmpPath
                   << " m_existingSize " << m_existingSize;
        removeFile(tmpPath);
        m_existingSize = 0;
    }
    // A partial file of 900 bytes cannot belong to a download of 800, so it goes and the transfer
    // starts at 0. A part of exactly 800 stays and is settled by the 416 case. With a total of 0,
    // a part of any length is discarded.
    if (m_totalBytes < m_existingSize) {
        qWarning() << "[CurlDownloadTask] m_existingSize > m_totalBytes" << tmpPath;
        removeFile(tmpPath);
        m_existingSize = 0;
    }
    // The digest starts empty on every run; a resumed part is added again below.
    m_hash->reset();

    const QString folder = tmpInfo.absolutePath();
    if (!QDir().mkpath(folder)) {
        logEnd();
        qWarning() << "Failed to create directory:" << folder;
        closeTransfer();
        report(false, QNetworkReply::ContentAccessDenied, openFileText, QString());
        return;
    }
    // An unknown size (0) skips this check. Otherwise room for the whole file is asked for, even
    // when a part of it is on disk already.
    if (m_totalBytes > 0 && !PlatformFiles::hasRoomFor(PlatformFiles::freeBytes(folder), m_totalBytes)) {
        logEnd();
        qWarning() << "[downloadTask]" << "space not enough" << tmpPath;
        closeTransfer();
        report(false, QNetworkReply::NoError, noSpaceText, QString());
        return;
    }
    // A cancel or pause may have come during the preparation. Leaving before the file is opened
    // keeps a partial download untouched for a later resumption.
    if (stopRequested()) {
        qWarning() << "task canceled url " << url << " fielpath " << m_savePath;
        logEnd();
        closeTransfer();
        reportCanceled();
        return;
    }

    const bool resume = m_existingSize > 0 && m_supportsRange;
    // The server sends only the bytes after the offset, so the part on disk has to enter the
    // digest first. With 400 of 1000 bytes present, a digest over the remaining 600 alone could
    // never match the full checksum.
    if (resume && !m_fullMd5.isEmpty()) {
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
    // Close-on-exec: the updater starts other programs while a download may be running.
    const char *mode = resume ? "abe" : "wbe";
    qInfo() << " openMode " << mode << " m_existingSize " << m_existingSize << " m_supportsRange " << m_supportsRange;
    m_file = std::fopen(QFile::encodeName(tmpPath).constData(), mode);
    if (!m_file) {
        const QString message = QStringLiteral("Failed to open file '%1': %2").arg(tmpPath, systemErrorText(errno));
        qWarning() << "[CurlDownloadTask] failed to open file, url:" << url << ", errorMsg: " << message;
        closeTransfer();
        report(false, QNetworkReply::ContentAccessDenied, openFileText, QString());
        return;
    }

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(m_curl, CURLOPT_URL, urlBytes.constData()); // libcurl keeps a copy
    applyTransportRules(m_curl);
    // The updater fetches only from HTTPS hosts, redirects included.
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlDownloadTask::writeCallback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    // Progress is off by default in libcurl; without this 0 the progress callback would never be
    // called.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlDownloadTask::progressCallback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    // These two work as a pair: a transfer slower than the limit, in bytes per second, for the
    // whole of that time is ended by libcurl as timed out. The connect timeout covers only the
    // phase before that.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, m_tuning.lowSpeedLimit);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, m_tuning.lowSpeedTimeS);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, m_tuning.connectTimeoutS);
    if (resume) {
        // The cast matters: the option reads a 64-bit curl_off_t from the variadic arguments.
        curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_existingSize));
        qDebug() << "[CurlDownloadTask] Resume from:" << m_existingSize << "bytes";
    }
    if (m_maxSpeed > 0) {
        qInfo() << " m_maxSpeed " << m_maxSpeed;
        curl_easy_setopt(m_curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(m_maxSpeed));
        // A smaller buffer means smaller reads, which lets libcurl hold the speed limit more
        // evenly.
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, kReceiveBufferWithLimit);
    }

    m_blockedTimer.start();
    const CURLcode performed = curl_easy_perform(m_curl);
    // Taken at once, since the calls that follow may overwrite errno before it is logged.
    const int systemError = errno;
    long httpStatus = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    // The status and the file position need the open handle and stream, so both are read before
    // closeTransfer.
    const long filePosAfter = std::ftell(m_file);
    closeTransfer();

    // Asked before the result is looked at: a transfer broken off by a cancel or pause must end as
    // canceled and not as a network failure. The partial file stays.
    if (stopRequested()) {
        qInfo() << " m_url " << url << " m_cancelled " << m_cancelled.load() << " m_paused " << m_paused.load();
        logEnd();
        reportCanceled();
        return;
    }
    // A timeout noticed by the task itself replaces whatever code libcurl returned, so the
    // player's code becomes "-28".
    int result = transferTimedOut() ? int(CURLE_OPERATION_TIMEDOUT) : int(performed);
    // An error page (a 404 behind a redirect, say) is never taken for the file.
    if ((result == CURLE_OK || result == CURLE_RANGE_ERROR) && !isCommittableStatus(httpStatus, resume)) {
        qCritical() << "[CurlDownloadTask] http status" << httpStatus << "is not the file, url" << url;
        // The page's bytes are in the temporary file; left there, the next attempt would resume
        // behind them. The result turns into libcurl's 22, reported below as "-22".
        removeFile(tmpPath);
        result = CURLE_HTTP_RETURNED_ERROR;
    }
    // A range error gets past this point because the size and checksum checks decide it. Other
    // failures keep the partial file, so a retry can resume it where the server supports ranges.
    if (result != CURLE_OK && result != CURLE_RANGE_ERROR) {
        const char *lead = result == CURLE_WRITE_ERROR
                               ? "[CurlDownloadTask] m_url downloade failed curl_easy_write error: "
                               : " m_url downloade failed ";
        qCritical() << lead << systemErrorText(systemError) << " res " << result << " error "
                    << curl_easy_strerror(CURLcode(result)) << " url " << url;
        logEnd();
        if (result == CURLE_WRITE_ERROR)
            report(false, QNetworkReply::UnknownNetworkError, noSpaceText, QString());
        else
            report(false, QNetworkReply::UnknownNetworkError, networkErrorText(), QStringLiteral("-%1").arg(result));
        return;
    }

    // Progress reports carry increments, so this last one brings the sum up to the full size. With
    // a total of 1000, 400 resumed and 500 as the last reported count, 100 is sent; the lower
    // bound of 0 prevents a negative step.
    const qint64 remainder =
        m_totalBytes == 0 ? 0 : qMax<qint64>(0, m_totalBytes - m_existingSize - m_lastReportedBytes);
    emit progress(url, remainder, m_totalBytes);
    const QFileInfo doneInfo(tmpPath);
    const qint64 actual = doneInfo.isFile() ? doneInfo.size() : 0;
    qDebug() << "[CurlDownloadTask] File size check - expected:" << m_totalBytes << " actual:" << actual
             << " filePosAfter:" << filePosAfter << " url " << url << " progress " << remainder;
    // Catches a transfer that ended early, and also a resumption whose server ignored the range,
    // where the file is still only the old part. An unknown total of 0 accepts any size.
    if (m_totalBytes != 0 && actual != m_totalBytes) {
        logEnd();
        qCritical() << "[CurlDownloadTask] checkSizeMatched failed m_url:" << url << " expected:" << m_totalBytes
                    << " actual:" << actual;
        // The file goes before the report: the owner may start the next attempt at once.
        removeFile(tmpPath);
        report(false, QNetworkReply::UnknownNetworkError, tr("File size verification failed. Please try again."),
               QString());
        return;
    }

    bool md5Matched = true;
    // Without a full checksum the finished file is read again and compared with m_md5; if that is
    // empty too, the file is accepted with a warning.
    if (m_fullMd5.isEmpty()) {
        if (m_md5.isEmpty()) {
            qWarning() << "[CurlDownloadTask] url:" << url << "part m_md5 is empty";
        } else if (!CommonSDKTools::checkMd5Matched(tmpPath, m_md5)) {
            qWarning() << "[CurlDownloadTask] url:" << url << "part m_md5 check failed" << false;
            md5Matched = false;
        }
    } else {
        const QString calculated = QString::fromLatin1(m_hash->result().toHex());
        // The comparison is exact and toHex writes lower-case digits, so m_fullMd5 has to be lower
        // case as well.
        if (calculated != m_fullMd5) {
            qCritical() << "[CurlDownloadTask] checkfullMd5Matched failed m_url:" << url << " local file size:" << actual
                        << " m_totalBytes:" << m_totalBytes << " m_fullMd5 " << m_fullMd5 << " calc result "
                        << calculated;
            md5Matched = false;
        }
    }
    if (!md5Matched) {
        int error = 0;
        // A file of the right length with wrong content must not stay: the next attempt would find
        // it complete, get a 416 and fail the same check again.
        const bool removed = removeFile(tmpPath, &error);
        if (!removed)
            qCritical() << "[CurlDownloadTask] remove saveTmpPath" << tmpPath << " ret " << false << " latserror :"
                        << systemErrorText(error);
        qCritical() << "[CurlDownloadTask] md5 check failed,  file path:" << tmpPath << " remove is success:" << removed
                    << error;
        report(false, QNetworkReply::UnknownNetworkError, tr("MD5 verification failed. Please try again."),
               QString());
        return;
    }

    // One rename over the save path: the old file stays until the new one is in place.
    QString renameError;
    if (!PlatformFiles::renameOver(tmpPath, m_savePath, &renameError)) {
        qCritical() << "[CurlDownloadTask] rename fail ,path:" << m_savePath << " latserror :" << renameError;
        report(false, QNetworkReply::UnknownNetworkError, openFileText, QString());
        logEnd();
        return;
    }
    qDebug() << "[CurlDownloadTask] Download completed successfully:" << url;
    logEnd();
    report(true, QNetworkReply::NoError, QString(), QString());
}

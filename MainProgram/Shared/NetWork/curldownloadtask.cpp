/*
 * Prepares and guards a file download made with curl: it decides whether the saved file can be
 * kept, names the temporary file, sets the transport rules and releases the handle and file.
 * Expected size and MD5 come in through setters and are judged by needDownload(), which deletes a
 * file that fails. Pause and cancel only set flags. The extra certificate authorities are cached
 * for the whole process and shared by the tasks under a mutex.
 */
#include "NetWork/curldownloadtask.h"

#include "commontool/CommonSDKTools.h"
#include "launcher_shared_settings.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace {

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one look the same to callers: both give an empty
    // array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString systemBundlePath()
{
    // curl reports the bundle path it was built with, which may be null or empty; the fixed path
    // then takes over.
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo && *info->cainfo)
        return QString::fromLocal8Bit(info->cainfo);
    return QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
}

// The system bundle followed by the extra authorities; built once per file name. Empty when
// the file cannot be read, and then only the system bundle is trusted.
QByteArray trustBlob(const QString &extraCaFile)
{
    static QMutex mutex;
    static QString cachedFor;
    static QByteArray cached;
    QMutexLocker lock(&mutex);
    // The name is stored before the file is read, so an unreadable file is warned about once and
    // not tried again until another name is asked for.
    if (cachedFor != extraCaFile) {
        cachedFor = extraCaFile;
        const QByteArray extra = readWholeFile(extraCaFile);
        cached.clear();
        if (extra.isEmpty()) {
            qWarning().noquote() << "[CurlDownloadTask] contentCaFile cannot be read, only the system bundle is"
                                 << "trusted:" << extraCaFile;
        } else {
            // The blob takes the place of curl's CA file, so the system authorities have to be in
            // it as well, or servers signed by them would fail verification.
            cached = readWholeFile(systemBundlePath());
            // A PEM marker has to start on its own line; without the break, the last END and the
            // next BEGIN would run together.
            if (!cached.isEmpty() && !cached.endsWith('\n'))
                cached.append('\n');
            cached.append(extra);
        }
    }
    return cached;
}

} // namespace

CurlDownloadTask::CurlDownloadTask(const QString &url, const QString &filePath, QObject *parent)
    : QObject(parent), m_url(url), m_savePath(filePath), m_hash(new QCryptographicHash(QCryptographicHash::Md5))
{
    m_progressTimer.start();
    qInfo() << " CurlDownloadTask new ";
}

CurlDownloadTask::~CurlDownloadTask()
{
    qInfo() << " CurlDownloadTask delete ";
    delete m_hash;
    m_hash = nullptr;
    closeTransfer();
}

void CurlDownloadTask::setMaxSpeed(qint64 bytesPerSecond)
{
    m_maxSpeed = bytesPerSecond;
}

void CurlDownloadTask::setMd5(const QString &md5, const QString &fullMd5)
{
    m_md5 = md5;
    m_fullMd5 = fullMd5;
}

void CurlDownloadTask::setTotalBytes(qint64 totalBytes)
{
    m_totalBytes = totalBytes;
}

void CurlDownloadTask::setSupportsRange(bool supportsRange)
{
    m_supportsRange = supportsRange;
}

void CurlDownloadTask::setTuningForTesting(const CurlTaskTuning &tuning)
{
    m_tuning = tuning;
}

void CurlDownloadTask::cancel()
{
    // Touches neither the curl handle nor the file; closing them is left to closeTransfer().
    m_cancelled.store(true);
}

void CurlDownloadTask::pause()
{
    m_paused.store(true);
}

void CurlDownloadTask::resume()
{
    m_paused.store(false);
}

QString CurlDownloadTask::saveTmpPath() const
{
    const QString folder = QFileInfo(m_savePath).absolutePath();
    // The name depends on the URL alone, so the same URL and folder lead back to the same partial
    // file, whatever the final file is called.
    const QByteArray name = QCryptographicHash::hash(m_url.toLatin1(), QCryptographicHash::Md5).toHex();
    return folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".tmp");
}

qint64 CurlDownloadTask::tmpFileSize() const
{
    const QFileInfo info(saveTmpPath());
    return info.isFile() ? info.size() : 0;
}

bool CurlDownloadTask::removeFile(const QString &path, int *error)
{
    const bool removed = ::remove(QFile::encodeName(path).constData()) == 0;
    // errno is read straight after the failed call, before anything else can change it, and only
    // on failure, since success does not reset it.
    if (error)
        *error = removed ? 0 : errno;
    return removed;
}

// Returns false only for an existing file that passes the checks that are set. The cheap size test
// runs before the MD5, which has to read the whole file.
bool CurlDownloadTask::needDownload()
{
    const QFileInfo info(m_savePath);
    if (!info.exists())
        return true;
    // A total of 0 means no known size and skips this test. With 1000 expected and 400 on disk,
    // the file is removed and must be fetched again.
    if (m_totalBytes != 0 && info.size() != m_totalBytes) {
        qCritical() << "[CurlDownloadTask] checkSizeMatched failed m_url:" << m_url << m_totalBytes << info.size();
        int error = 0;
        const bool removed = removeFile(m_savePath, &error);
        qInfo() << "[CurlDownloadTask] remove checksize" << removed << ::strerror(error);
        return true;
    }
    // Without an MD5 the file is accepted on its size alone.
    if (m_md5.isEmpty() || CommonSDKTools::checkMd5Matched(m_savePath, m_md5))
        return false;
    qWarning() << "[CurlDownloadTask] checkMd5Matched failed m_url:" << m_url;
    int error = 0;
    const bool removed = removeFile(m_savePath, &error);
    qInfo() << "[CurlDownloadTask] remove checkmd5" << removed << ::strerror(error);
    return true;
}

// Clearing both pointers makes a repeated call harmless, as when the destructor runs after an
// earlier close.
void CurlDownloadTask::closeTransfer()
{
    if (m_file) {
        std::fflush(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (m_curl) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
}

void CurlDownloadTask::applyTransportRules(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own protocol list, so a server cannot send the transfer on to a scheme
    // such as file.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which is not thread-safe.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString extraCaFile = QString::fromStdString(launcher_shared::settings::contentCaFile());
    if (extraCaFile.isEmpty())
        return;
    const QByteArray blob = trustBlob(extraCaFile);
    if (blob.isEmpty())
        return;
    curl_blob data{};
    data.data = const_cast<char *>(blob.constData());
    data.len = size_t(blob.size());
    // curl makes its own copy, so blob may go out of scope when this function returns.
    data.flags = CURL_BLOB_COPY;
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &data);
}

QString CurlDownloadTask::networkErrorText()
{
    return tr("Unable to connect to the network, please check your network settings");
}

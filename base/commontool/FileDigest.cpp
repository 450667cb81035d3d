// CommonSDKTools: file digests, hashes, Base64 and deflate.
#include "commontool/CommonSDKTools.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

namespace {

constexpr qint64 kDigestBlock = 1048576; // 1 MiB: files above it are hashed by head and tail

} // namespace

QString CommonSDKTools::CalculateFileMD5(const QString &path)
{
    quint64 size = 0;
    return CalculateFileMD5(path, size);
}

// An empty digest means failure: the file is missing, cannot be opened or yields no bytes, so an
// empty file has no digest either. size is written only once the file has opened; on the two
// earlier returns the caller's value stays as it was.
QString CommonSDKTools::CalculateFileMD5(const QString &path, quint64 &size)
{
    if (!QFileInfo::exists(path)) {
        qWarning() << "File not found:" << path;
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Failed to open file:" << path;
        return {};
    }
    const qint64 fileSize = file.size();
    size = quint64(fileSize);
    QCryptographicHash md5(QCryptographicHash::Md5);
    // A file of exactly 1 MiB is still hashed whole. A 3 MiB file contributes bytes 0 to 1048575
    // and 2097152 to 3145727, and a change between them leaves the digest the same. In a 1.5 MiB
    // file the tail starts at 524288, so the middle half MiB is hashed twice; an expected digest
    // has to be made the same way.
    if (fileSize > kDigestBlock) {
        md5.addData(file.read(kDigestBlock));
        if (!file.seek(fileSize - kDigestBlock))
            qWarning() << "file seek failed" << path;
        md5.addData(file.read(kDigestBlock));
    } else {
        const QByteArray all = file.readAll();
        if (all.isEmpty()) {
            qWarning() << "Failed to read file:" << path;
            return {};
        }
        md5.addData(all);
    }
    const QString digest = QString::fromLatin1(md5.result().toHex());
    qDebug() << "file:" << path << "  md5" << digest << " file size" << size;
    return digest;
}

bool CommonSDKTools::checkMd5Matched(const QString &path, const QString &expectedMd5)
{
    return CalculateFileMD5(path) == expectedMd5;
}

bool CommonSDKTools::checkFileHeadTailMd5(const QString &path, const QString &expectedMd5, quint64 expectedSize)
{
    if (expectedMd5.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    // The size comes first because it needs no reading and catches a truncated file before up to 2
    // MiB are hashed.
    if (quint64(info.size()) != expectedSize) {
        qWarning() << "[CommonSDKTools][checkFileHeadTailMd5] size mismatch." << "filePath=" << path
                   << "expectedSize=" << expectedSize << "actualSize=" << info.size();
        return false;
    }
    quint64 size = 0;
    const QString actual = CalculateFileMD5(path, size);
    if (actual.isEmpty() || actual != expectedMd5) {
        qWarning() << "[CommonSDKTools][checkFileHeadTailMd5] md5 mismatch." << "filePath=" << path
                   << "expectedMd5=" << expectedMd5 << "actualMd5=" << actual;
        return false;
    }
    return true;
}

QByteArray CommonSDKTools::computeSHA256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray CommonSDKTools::md5EncryptToArray(const QString &text)
{
    // These are the 16 raw digest bytes, whereas computeSHA256 returns 64 hex characters.
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

QByteArray CommonSDKTools::decodeBase64(const QString &text)
{
    const QByteArray decoded = QByteArray::fromBase64(text.toUtf8());
    // fromBase64 skips characters outside the alphabet by default, so only a text that yields no
    // bytes at all is reported.
    if (!text.isEmpty() && decoded.isEmpty())
        qWarning() << "Failed to decode Base64 string.";
    return decoded;
}

QByteArray CommonSDKTools::deflateCompress(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray input = text.toUtf8();
    z_stream stream {};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    // deflateBound gives the worst-case size for this input, which lets a single deflate call with
    // Z_FINISH reach Z_STREAM_END. The buffer is later cut down to total_out, the bytes really
    // produced.
    QByteArray output(qsizetype(deflateBound(&stream, uLong(input.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int rc = deflate(&stream, Z_FINISH);
    if (rc != Z_STREAM_END) {
        deflateEnd(&stream);
        return {};
    }
    output.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return output;
}

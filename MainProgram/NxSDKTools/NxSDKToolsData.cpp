// gzip streams of request and reply bodies, and the display form of byte sizes.
#include "NxSDKTools/NxSDKTools.h"

#include "launcher_core_settings.h"

#include <QDebug>

#include <string>
#include <zlib.h>

namespace {

constexpr int kGzipWindowBits = 31; // 15 bits of window, with the gzip wrapper
// Output space added for each round of inflate, and so also the most by which the buffer can
// exceed the limit.
constexpr qsizetype kInflateStep = 65536;

// The setting is text. stoll throws on text that is no number or does not fit, and that ends as 0,
// like a negative value. A limit of 0 makes gzipDecompress refuse every stream that yields at
// least one byte.
qint64 inflateLimit()
{
    try {
        const long long limit = std::stoll(launcher_core::settings::gzipInflateLimitBytes());
        return limit > 0 ? limit : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

QByteArray NxSDKTools::gzipCompress(const QString &text)
{
    const QByteArray input = text.toUtf8();
    if (input.isEmpty())
        return {};
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst-case size for this input, so a single deflate call with
    // Z_FINISH can complete the stream. That is why no loop is needed and any result but
    // Z_STREAM_END counts as failure.
    QByteArray output(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(input.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto produced = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return {};
    output.truncate(produced);
    return output;
}

QByteArray NxSDKTools::gzipDecompress(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    z_stream stream {};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        return {};
    // The input is a server reply: its output is capped, or a small stream could claim any
    // amount of memory.
    const qint64 limit = inflateLimit();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray output;
    int rc = Z_OK;
    // Each round adds one step of space and continues where total_out stands. A stream of 150000
    // bytes sees the buffer grow to 65536, 131072 and 196608 bytes, then ends and is cut to
    // 150000. Input that stops early makes inflate report an error once it can make no progress,
    // which leaves the loop.
    while (rc == Z_OK) {
        const qsizetype used = static_cast<qsizetype>(stream.total_out);
        if (used > limit) {
            qWarning().noquote() << "[NxSDKTools] gzip stream inflates past" << limit << "bytes, refused";
            inflateEnd(&stream);
            return {};
        }
        output.resize(used + kInflateStep);
        // Set again in every round, because resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + used);
        stream.avail_out = static_cast<uInt>(kInflateStep);
        rc = inflate(&stream, Z_NO_FLUSH);
    }
    const auto produced = static_cast<qsizetype>(stream.total_out);
    inflateEnd(&stream);
    // The limit is tested once more because the last round can both pass it and end the stream,
    // which the test inside the loop does not see.
    if (rc != Z_STREAM_END || produced > limit)
        return {};
    output.truncate(produced);
    return output;
}

// The unit is chosen from the exact size, before rounding: 1536 gives "1.50KB", while 1048575, one
// byte short of a megabyte, gives "1024.00KB".
QString NxSDKTools::formatByteSize(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes >= kGiB)
        return QStringLiteral("%1GB").arg(static_cast<double>(bytes) / kGiB, 0, 'f', 2);
    if (bytes >= kMiB)
        return QStringLiteral("%1MB").arg(static_cast<double>(bytes) / kMiB, 0, 'f', 2);
    if (bytes >= kKiB)
        return QStringLiteral("%1KB").arg(static_cast<double>(bytes) / kKiB, 0, 'f', 2);
    return QStringLiteral("%1B").arg(bytes);
}

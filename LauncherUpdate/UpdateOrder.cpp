/*
 * Turns the encrypted order into values the updater can act on, in separate calls that the caller
 * must make in order. decrypt yields the JSON text, parse copies its members without judging them,
 * and unusableReason then tests version, address, digest and size and names the first that fails.
 * A successful parse alone therefore says nothing about whether the order may be used.
 */
#include "UpdateOrder.h"

#include "dctool/AesManager.h"
#include "groundkit_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVersionNumber>

#include <cmath>
#include <exception>

namespace {

// The largest whole double below 2^63: every double up to it converts to a qint64 exactly.
constexpr double kLargestSize = 9223372036854774784.0;

bool isWholeSize(double size)
{
    // The finite test comes first, so NaN and infinity never reach floor; 1 and 1048576 pass, 0,
    // -5 and 10.5 do not.
    return std::isfinite(size) && size >= 1 && size <= kLargestSize && std::floor(size) == size;
}

} // namespace

bool UpdateOrder::decrypt(const QString &encrypted, QString &plainText)
{
    plainText.clear();
    const QString pair = QString::fromStdString(groundkit::settings::aesOpenApi());
    try {
        // The setting holds two values separated by a comma; blanks around either are trimmed
        // before they reach the constructor.
        const AesManager aes(pair.section(QLatin1Char(','), 0, 0).trimmed().toStdString(),
                             pair.section(QLatin1Char(','), 1, 1).trimmed().toStdString());
        const std::vector<unsigned char> plain = aes.decrypt(encrypted.toStdString());
        plainText = QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool UpdateOrder::parse(const QString &plainText, UpdateOrder &order)
{
    const QJsonDocument document = QJsonDocument::fromJson(plainText.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    // A missing member, or one of another JSON type, becomes an empty string, 0 or false here, and
    // parse still returns true.
    order.version = object.value(QStringLiteral("launchVersion")).toString();
    order.downloadUrl = object.value(QStringLiteral("launchDownloadUrl")).toString();
    order.firstLastMbMd5 = object.value(QStringLiteral("launchFirstLastMbMd5")).toString();
    order.fileSize = object.value(QStringLiteral("launchFileSize")).toDouble();
    order.forced = object.value(QStringLiteral("forceUpdateLauncher")).toBool();
    return true;
}

QString UpdateOrder::unusableReason() const
{
    if (!isSafeVersionName(version))
        return QStringLiteral("launchVersion is no safe folder name");
    const QUrl url(downloadUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QStringLiteral("launchDownloadUrl is no https address");
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!md5.match(firstLastMbMd5).hasMatch())
        return QStringLiteral("launchFirstLastMbMd5 is no MD5 value");
    if (!isWholeSize(fileSize))
        return QStringLiteral("launchFileSize is no whole size of at least one byte");
    return QString();
}

qint64 UpdateOrder::byteCount() const
{
    // The same test guards the conversion, since casting an out-of-range double to an integer is
    // undefined; an unfit size gives 0.
    return isWholeSize(fileSize) ? qint64(fileSize) : 0;
}

bool isNewerVersion(const QString &current, const QString &offered)
{
    if (current.isEmpty())
        return true;
    // Numbers are compared, not text: 1.9.0 is lower than 1.10.0. Equal versions give false.
    return QVersionNumber::fromString(current) < QVersionNumber::fromString(offered);
}

#include "contentasset.h"

#include "commontool/ServiceTls.h"
#include "launcher_core_settings.h"
#include "platform/PlatformFiles.h"
#include "platform/SafePath.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 kHashChunkBytes = 2 * 1024 * 1024;
constexpr int kMaxRedirects = 50; // as many as Qt follows by default

// The key's bytes; empty (told once) while the setting is not configured.
QByteArray proofKey()
{
    const QByteArray key = QByteArray::fromStdString(launcher_core::settings::contentAssetProofKey());
    if (key.isEmpty()) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qWarning().noquote() << "[ContentAsset] the asset-proof key (contentAssetProofKey) is not"
                                    " configured; no content asset passes its check";
    }
    return key;
}

// An asset without a proof or without an MD5 can never be vouched for: the proof of an empty
// MD5 is one value shared by every such asset and would accept any file.
bool hasProof(const ContentAsset &asset)
{
    return !asset.hash.trimmed().isEmpty() && !asset.md5.trimmed().isEmpty();
}

// Where an asset lives: "local" joined under the template folder, or empty when it names a
// place outside it (or when there is no folder to hold it).
QString assetPath(const QString &local, const QString &baseDir)
{
    QString relative = local;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (baseDir.isEmpty() || relative.startsWith(QLatin1String(":/")))
        return QString();
    return SafePath::joinUnder(baseDir, relative);
}

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme();
    const bool web = scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
                     || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return web && url.isValid() && !url.host().isEmpty();
}

bool isRedirectAllowed(const QUrl &from, const QUrl &to)
{
    const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                           && to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    return isFetchable(to) && !downgrade;
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

enum class Hop { Done, Redirect, Failed };

// One GET on this thread's own event loop: the body of a 2xx answer appended to out as it
// arrives, or the target of a 3xx answer in next.
Hop fetchOnce(QNetworkAccessManager &manager, const QUrl &source, QFileDevice &out,
              const ContentAssetTuning &tuning, QUrl *next)
{
    QNetworkRequest request(source);
    request.setTransferTimeout(tuning.transferTimeoutMs);
    request.setSslConfiguration(ServiceTls::configuration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QNetworkReply *const r = reply.get();

    bool writeFailed = false;
    const auto drain = [&] {
        if (!r->isOpen())
            return; // aborted
        const QByteArray chunk = r->readAll();
        if (writeFailed || !isSuccess(statusOf(r)))
            return; // a redirect's or an error's body is not the file
        if (out.write(chunk) != chunk.size()) {
            writeFailed = true;
            r->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished())
        loop.exec();
    drain();

    if (r->error() != QNetworkReply::NoError || writeFailed)
        return Hop::Failed;
    const int status = statusOf(r);
    if (isSuccess(status))
        return Hop::Done;
    const QUrl target = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status >= 400 || !target.isValid())
        return Hop::Failed;
    *next = source.resolved(target);
    return Hop::Redirect;
}

// The GET of source, following redirects itself so that each target is checked first.
bool fetchInto(const QUrl &source, QFileDevice &out, const ContentAssetTuning &tuning)
{
    QNetworkAccessManager manager;
    QUrl current = source;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        QUrl next;
        switch (fetchOnce(manager, current, out, tuning, &next)) {
        case Hop::Done:
            return true;
        case Hop::Failed:
            return false;
        case Hop::Redirect:
            if (!isRedirectAllowed(current, next))
                return false;
            current = next;
            break;
        }
    }
    return false;
}

// Streams the body of url into a new file of a unique name beside path: that file's path, or
// empty with nothing left behind when the transfer or a write fails.
QString downloadBeside(const QString &url, const QString &path, const ContentAssetTuning &tuning)
{
    const QUrl source(url, QUrl::TolerantMode);
    if (url.isEmpty() || path.isEmpty() || !isFetchable(source))
        return QString();
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return QString();
    QTemporaryFile staging(target.absolutePath() + QLatin1String("/.") + target.fileName()
                           + QLatin1String(".XXXXXX.part"));
    staging.setAutoRemove(false);
    if (!staging.open())
        return QString();
    const bool complete = fetchInto(source, staging, tuning) && PlatformFiles::syncFile(staging);
    staging.close();
    if (!complete) {
        QFile::remove(staging.fileName());
        return QString();
    }
    QFile::setPermissions(staging.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return staging.fileName();
}

} // namespace

ContentAsset parseContentAsset(const QJsonObject &object)
{
    return ContentAsset{object.value(QLatin1String("cdn")).toString(),
                        object.value(QLatin1String("local")).toString(),
                        object.value(QLatin1String("md5")).toString(),
                        object.value(QLatin1String("hash")).toString()};
}

bool ensureContentAsset(const ContentAsset &asset, const QString &baseDir,
                        const ContentAssetTuning &tuning)
{
    if (!hasProof(asset) || proofKey().isEmpty())
        return false;
    const QString path = assetPath(asset.local, baseDir);
    if (path.isEmpty())
        return false;
    if (verifyContentAssetFile(asset, path))
        return true;
    const QString staged = downloadBeside(asset.cdn, path, tuning);
    if (staged.isEmpty())
        return false;
    // Only a passing file replaces the one in place, which a player may be reading.
    if (verifyContentAssetFile(asset, staged) && PlatformFiles::renameOver(staged, path))
        return true;
    QFile::remove(staged);
    return false;
}

bool verifyContentAssetFile(const ContentAsset &asset, const QString &path)
{
    if (!hasProof(asset) || path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QByteArray key = proofKey();
    if (key.isEmpty())
        return false;
    const QString md5 = asset.md5.trimmed();
    QString digest;
    if (!fileMd5Hex(path, digest) || digest.compare(md5, Qt::CaseInsensitive) != 0)
        return false;
    // The proof covers the MD5 text exactly as the manifest writes it, letter case included.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(md5.toUtf8(), key, QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(expected).compare(asset.hash.trimmed(), Qt::CaseInsensitive) == 0;
}

bool fileMd5Hex(const QString &path, QString &digest)
{
    digest.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray buffer(kHashChunkBytes, Qt::Uninitialized);
    while (!file.atEnd()) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read <= 0)
            return false;
        md5.addData(QByteArrayView(buffer.constData(), read));
    }
    digest = QString::fromLatin1(md5.result().toHex());
    return true;
}

bool downloadAssetDirect(const QString &url, const QString &path, const ContentAssetTuning &tuning)
{
    const QString staged = downloadBeside(url, path, tuning);
    if (staged.isEmpty())
        return false;
    if (PlatformFiles::renameOver(staged, path))
        return true;
    QFile::remove(staged);
    return false;
}

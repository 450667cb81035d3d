// Between the package manifest and the download: the chunk addresses signed where the host needs
// it, the hosts probed for resumed downloads, the free space checked, and the download started.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NetWork/RequestSourceLog.h"
#include "NetWork/RequestSourceNotices.h"

#include "DownloadGameManager.h"
#include "commontool/ByteCount.h"
#include "commontool/CommonSDKTools.h"
#include "platform/PlatformFiles.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QUrl>
#include <QUrlQuery>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kSignFailedDialogName = QStringLiteral("GetSignUrlFailedDlg");

// A kind that is not in the map gives an empty host, the same as an entry whose host is empty;
// probeAddress therefore looks the kind up itself.
QString hostOfKind(const FastestCdnMap &hosts, CdnType kind)
{
    const auto found = hosts.find(kind);
    return found == hosts.end() ? QString() : std::get<0>(found->second);
}

// The host and the first item's address; empty without a host of the kind.
QString probeAddress(const FastestCdnMap &hosts, CdnType kind, const QList<DownloadItem> &items)
{
    if (hosts.find(kind) == hosts.end())
        return QString();
    QString host = hostOfKind(hosts, kind);
    // Without items the address is the host alone. If that has no path, isProbeable turns it down
    // and the probe falls back to its default.
    const QString url = items.isEmpty() ? QString() : items.first().url;
    // Only a doubled slash is taken out: a host ending in a slash and the item "/a.bin" meet with
    // one slash between them. Nothing is inserted where both lack it.
    if (url.startsWith(QLatin1Char('/')) && host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + url;
}

// A probe needs an address that names a file. A path such as "/game/" has an empty file name and
// is refused, while "/game/a.bin" passes.
bool isProbeable(const QString &address)
{
    if (!isWebAddress(address))
        return false;
    const QUrl url(address);
    const QString path = url.path();
    return !path.isEmpty() && path != QLatin1String("/") && !url.fileName().isEmpty();
}

// A probe address is made from a signed chunk address: its query values are a bearer token.
QString masked(const QString &address)
{
    QUrl url(address);
    if (!url.hasQuery())
        return address;
    QUrlQuery query(url);
    // The keys stay readable in the log and only the values are replaced: a query of "a=1&b=2" is
    // logged as "a=***&b=***".
    QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (auto &item : items)
        item.second = QStringLiteral("***");
    query.setQueryItems(items);
    url.setQuery(query);
    return url.toString();
}

} // namespace

// The package and its unpacked files side by side, with room to spare: 2.1 times the package,
// in integers so that no size rounds or wraps. -1 (a need that fails every space check) when
// the figure does not fit.
qint64 NxSDKRequestSourceInfo::spaceNeededFor(qint64 packageBytes)
{
    // The factor is given as 21 over 10: a package of 4,000,000,000 bytes needs 8,400,000,000.
    return ByteCount::scaled(packageBytes, 21, 10).value_or(-1);
}

// Replaces the addresses in place, one by one. If the third signed address is empty, the first two
// items have already been changed when false comes back, so the caller has to pass a copy and drop
// it on failure, as prepareDownload does.
bool NxSDKRequestSourceInfo::signDownloadItems(CdnType kind, QList<DownloadItem> &items, const FastestCdnMap &hosts,
                                               int &code, const QString &traceId) const
{
    // Nothing to sign counts as success before any host is looked up, so a package without paks
    // does not fail for want of a pak host.
    if (items.isEmpty())
        return true;
    QList<QString> urls;
    urls.reserve(items.size());
    for (const DownloadItem &item : items)
        urls.append(item.url);
    QList<QString> signedUrls;
    if (!GetSignedUrlsFromHost(hostOfKind(hosts, kind), urls, signedUrls, code)) {
        qWarning().noquote() << "GetSignedUrlsFromHost failed" << traceId << "cdnType" << int(kind);
        return false;
    }
    // Signed addresses belong to items by position only, so a list of another length cannot be
    // matched up. The signer's own code is kept if it set one; otherwise 5 makes sure that the
    // dialog gets a reason other than 0.
    if (signedUrls.size() != items.size()) {
        if (code == 0)
            code = 5;
        return false;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (signedUrls.at(i).isEmpty()) {
            code = 3;
            return false;
        }
        items[i].url = signedUrls.at(i);
    }
    return true;
}

// Gives the answer of the server check, or the fallback without any check when the address names
// no file. The host is passed separately because the decision about CDN authentication is made on
// the host, not on the full address.
bool NxSDKRequestSourceInfo::probeResume(const QString &address, const QString &host, bool fallback, bool major,
                                         const QString &traceId) const
{
    const Step step = major ? Step::DownLoadManifest_PreCheckMainProbe : Step::DownLoadManifest_PreCheckPakProbe;
    if (!isProbeable(address)) {
        qInfo().noquote() << gameDataLogLine(step, traceId)
                          << (major ? " : mainprobeUrl is invalid url" : " : pakprobeUrl is invalid url")
                          << masked(address) << "ret" << fallback;
        return fallback;
    }
    const bool openCdnAuth = IsCdnAuthHost(host);
    const bool supported = DownloadGameManager::preCheckServerSupport(address.toStdString(), openCdnAuth,
                                                                      CommonSDKTools::udid().toStdString());
    qInfo().noquote() << gameDataLogLine(step, traceId)
                      << (major ? " : pingTestSpeed support_resume_major url" : " : pingTestSpeed support_resume_pak url")
                      << masked(address) << "openCdnAuth" << openCdnAuth << "ret" << supported;
    return supported;
}

// Works in a fixed order: copy the lists, sign them, store them, probe for resume, check the
// space. Each run ends by queueing exactly one of three calls: the signing dialog, the
// out-of-space notice or the start of the download. Queueing them makes the windows and the signal
// run from the event loop of this object's thread, whichever thread this method is on.
void NxSDKRequestSourceInfo::prepareDownload(bool resumeMajorDefault, bool resumePakDefault, int scene,
                                             int stateBefore, const FastestCdnMap &hosts, const QString &traceId)
{
    NxSDKDownloadInfoEx info;
    QList<DownloadItem> paks;
    {
        // Signing works on copies with the mutex released, so other users of the game data are not
        // held up while it runs.
        std::lock_guard<std::mutex> lock(gameDataMutex);
        info = gameDataInfo.downloadInfo;
        paks = gameDataInfo.pakDownloadItems;
    }
    int code = 0;
    // A failure for the main package skips the paks, so the code shown to the user belongs to the
    // list that failed.
    if (!signDownloadItems(CdnType::MainPackage, info.chunks, hosts, code, traceId)
        || !signDownloadItems(CdnType::Pak, paks, hosts, code, traceId)) {
        QMetaObject::invokeMethod(
            this, [this, traceId, code] { showGetSignUrlFailedDialog(code, traceId); }, Qt::QueuedConnection);
        return;
    }
    qInfo().noquote() << gameDataLogLine(Step::GetSignUrl_Success, traceId) << "GetSignedUrl success"
                      << info.chunks.size() << paks.size();
    {
        // Both lists are written back under one lock and only after both were signed, so a reader
        // holding the mutex never finds one signed and the other not.
        std::lock_guard<std::mutex> lock(gameDataMutex);
        gameDataInfo.downloadInfo = info;
        gameDataInfo.pakDownloadItems = paks;
    }
    // The probes use the signed local copies and so have to come after signing.
    supportResumeMajorFlag = probeResume(probeAddress(hosts, CdnType::MainPackage, info.chunks),
                                     hostOfKind(hosts, CdnType::MainPackage), resumeMajorDefault, true, traceId);
    supportResumePakFlag = probeResume(probeAddress(hosts, CdnType::Pak, paks), hostOfKind(hosts, CdnType::Pak),
                                   resumePakDefault, false, traceId);

    const qint64 required = spaceNeededFor(getGameDataInfo().downloadInfo.totalBytes);
    const QString root = gameState()->veldmarkPath();
    // The folder is created first, so that the free space is asked for a path that exists whenever
    // it could be made.
    if (!root.isEmpty())
        QDir().mkpath(root);
    const qint64 available = PlatformFiles::freeBytes(root);
    lastAvailableBytes = available;
    qInfo().noquote() << "[NxSDKRequestSourceInfo] "
                             + NxSdkTraceLogManager::instance()->makeTraceLogPrefix(
                                 TraceLogEnum::LogModule::RequestSourceInfo, Step::CheckDeviceValid, traceId)
                      << "installpath:" << root << "installSpace:" << required << "availableSpace" << available;
    // A download that is being continued goes on even without the room. The required figure is
    // worked out from the total size, with nothing taken off for what is already on disk, and
    // would ask for too much there.
    if (PlatformFiles::hasRoomFor(available, required) || stateBefore == GameResourceState::GameDownloadContinue) {
        QMetaObject::invokeMethod(
            this, [this, scene, hosts, traceId] { onPreparationDone(scene, hosts, traceId); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(this, [this, traceId] { onPreparationOutOfSpace(traceId); }, Qt::QueuedConnection);
}

// The event is handed to the state machine before the signal goes out, so listeners that start the
// download do so after the state change was requested.
void NxSDKRequestSourceInfo::onPreparationDone(int scene, const FastestCdnMap &hosts, const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest_Success, traceId) << " start statemchine and download";
    gameEvents()->processEvent(UpdateEvent::UserFetchingResourceDiffReturned, traceId);
    emit sgFetchingResourceWhenClick(scene, hosts, traceId);
}

void NxSDKRequestSourceInfo::onPreparationOutOfSpace(const QString &traceId)
{
    qWarning().noquote() << gameDataLogLine(Step::CheckDeviceValid_Failed, traceId)
                         << "refuse download because veldmarkrPath " << gameState()->installRootPath()
                         << " has on disk space";
    const QString text = TranslationManager::instance()->translate(
        QStringLiteral("The current disk space is insufficient. Please clean up the disk space or uninstall the game "
                       "then choose another installation directory"),
        QStringLiteral("Global"));
    showErrorThenProcessEvent(text, UpdateEvent::UserFetchingResourceDiffFailedStopDonwload, traceId);
}

void NxSDKRequestSourceInfo::showGetSignUrlFailedDialog(int code, const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::GetSignUrl_Failed, traceId) << " cannot download game resources";
    qCritical().noquote() << "GetSignedUrl failed";
    if (!noticeWindow())
        return;
    // The stop event is sent from the callback, not on return from this call. The callback holds
    // the event sink and the trace id by value and does not touch this object.
    notices->showRetrievalFailure(kSignFailedDialogName, true, tr("Please check network and then retry"), code,
                                  QCoreApplication::translate("VeldmakLauncher", "Ok"), this,
                                  [events = gameEvents(), traceId] {
                                      events->processEvent(
                                          UpdateEvent::UserFetchingResourceDiffFailedStopDonwload, traceId);
                                  },
                                  Qt::QueuedConnection);
}

// The event goes out after the notice has been waited for, or at once when there is no window to
// show it in, so the state machine gets its event either way. The number is cast back to
// UpdateEvent and must be one of its values.
void NxSDKRequestSourceInfo::showErrorThenProcessEvent(const QString &messageKey, int event, const QString &traceId)
{
    if (noticeWindow())
        notices->showErrorAndWait(false, tr("Error"), messageKey, {}, true);
    gameEvents()->processEvent(UpdateEvent(event), traceId);
}

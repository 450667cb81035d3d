// The client's lifetime, its getters, the CDN-auth host test and the configuration-failure
// dialog and toast that several reply handlers show.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "NetWork/LaunchDomainManager.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NetWork/RequestSourceNotices.h"
#include "commontool/CommonSDKTools.h"

#include "nxcrypto/NxCryptoLaunchManager.h"

#include <QFileInfo>
#include <QMetaType>
#include <QTimer>
#include <QUrl>


namespace {

const QString kFailedDialogName = QStringLiteral("FetchingGameResourceFailedDlg");

// The events of a client that has no state machine to feed yet.
class IgnoredGameEvents : public GameEventSink
{
public:
    // Dropping the event here lets callers feed the sink that gameEvents() returns without first
    // testing it for null.
    void processEvent(UpdateEvent, const QString &) override {}
    void setStatusChangeCallback(StatusChangeCallback) override {}
};

} // namespace

QString normalizedCdnHost(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return QString();
    QUrl url(trimmed, QUrl::TolerantMode);
    if (url.host(QUrl::FullyDecoded).isEmpty())
        url = QUrl(QStringLiteral("https://") + trimmed, QUrl::TolerantMode);
    return url.host(QUrl::FullyDecoded).toLower();
}

NxSDKRequestSourceInfo &NxSDKRequestSourceInfo::instance()
{
    // Built once, even when several threads arrive together. As a QObject it belongs to the thread
    // of that first call, so the first call has to come from the GUI thread.
    static NxSDKRequestSourceInfo client(LaunchDomainManager::instance(), NxCryptoLaunchManager::instance());
    return client;
}

NxSDKRequestSourceInfo::NxSDKRequestSourceInfo(LaunchDomainManager &domains, NxCrypto &crypto, QObject *parent)
    : NxSDKRequestSourceInfo(domains, crypto, Collaborators(), parent)
{
}

NxSDKRequestSourceInfo::NxSDKRequestSourceInfo(LaunchDomainManager &domains, NxCrypto &crypto,
                                               Collaborators collaborators, QObject *parent)
    : RequestSourceClient(parent)
    , domains(domains)
    , crypto(crypto)
    , collaborators(std::move(collaborators))
{
    // Queued connections made by signature text look up argument types by name, so the alias and
    // its written-out form are both registered for the same type.
    qRegisterMetaType<FastestCdnMap>("FastestCdnMap");
    qRegisterMetaType<FastestCdnMap>("std::unordered_map<CdnType,std::tuple<QString,int>>");
    // Whatever template is installed shows until the first version check has answered.
    loadSourceInfo(QString());
}

NxSDKRequestSourceInfo::~NxSDKRequestSourceInfo()
{
    if (manifestVerifyWatcher) {
        // cancel() does not interrupt a job that is already running, and deleting a watcher does
        // not wait for its future. The wait therefore blocks destruction until the job has ended.
        manifestVerifyWatcher->cancel();
        manifestVerifyWatcher->waitForFinished();
        delete manifestVerifyWatcher;
        manifestVerifyWatcher = nullptr;
    }
}

// Both pointers change under one lock. Passing null for either brings its fallback back.
void NxSDKRequestSourceInfo::SetGameState(std::shared_ptr<GameStateSource> game, std::shared_ptr<GameEventSink> events)
{
    std::lock_guard<std::mutex> lock(gameStateMutex);
    givenGameState = std::move(game);
    givenGameEvents = std::move(events);
}

// The returned pointer shares ownership, so the source stays alive for the caller even if
// SetGameState replaces it meanwhile.
std::shared_ptr<GameStateSource> NxSDKRequestSourceInfo::gameState() const
{
    static const std::shared_ptr<GameStateSource> empty = std::make_shared<GameStateSource>();
    std::lock_guard<std::mutex> lock(gameStateMutex);
    return givenGameState ? givenGameState : empty;
}

std::shared_ptr<GameEventSink> NxSDKRequestSourceInfo::gameEvents() const
{
    static const std::shared_ptr<GameEventSink> ignored = std::make_shared<IgnoredGameEvents>();
    std::lock_guard<std::mutex> lock(gameStateMutex);
    return givenGameEvents ? givenGameEvents : ignored;
}

void NxSDKRequestSourceInfo::SetNotices(std::shared_ptr<RequestSourceNotices> notices)
{
    this->notices = std::move(notices);
}

QWidget *NxSDKRequestSourceInfo::noticeWindow() const
{
    return notices ? notices->window() : nullptr;
}

GameDataInfo NxSDKRequestSourceInfo::getGameDataInfo() const
{
    // The host lists are written under their own lock only, so a whole copy needs both. The
    // writers each hold one of them, never both, so the pair cannot deadlock.
    std::lock_guard<std::mutex> lock(gameDataMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(cdnNodesMutex);
    // The copy is complete before the two locks are released.
    return gameDataInfo;
}

QList<RepaireFileInfo> NxSDKRequestSourceInfo::getRepairFileInfos() const
{
    std::lock_guard<std::mutex> lock(repairFilesMutex);
    // The returned list shares its data until one side is modified, so copying under the lock
    // stays cheap.
    return repairFileInfos;
}

QList<RepaireFileInfo> NxSDKRequestSourceInfo::getUpdatePakFiles() const
{
    std::lock_guard<std::mutex> lock(pakManifestMutex);
    return updatePakFiles;
}

bool NxSDKRequestSourceInfo::IsCdnAuthHost(const QString &url) const
{
    const QString host = normalizedCdnHost(url);
    if (host.isEmpty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(cdnAuthMutex);
    // A host missing from the table counts as needing no authentication, and the lookup does not
    // insert it.
    return cdnAuthHosts.value(host, false);
}

void NxSDKRequestSourceInfo::showFetchingResourceFailedDialog(int errorNumber, const QString &bodyKey,
                                                              std::function<void()> closingAction)
{
    // Without notices nothing is shown and closingAction is dropped without running.
    if (notices)
        notices->showRetrievalFailure(kFailedDialogName, false, bodyKey, errorNumber, tr("Ok"), this,
                                      std::move(closingAction), Qt::AutoConnection);
}

void NxSDKRequestSourceInfo::showConfigurationFailedToast()
{
    // With the client as context, the pending call is discarded if the client is destroyed first.
    // The notices are tested when the timer fires, not when it is scheduled.
    QTimer::singleShot(0, this, [this] {
        if (notices)
            notices->showErrorToast(tr("Configuration retrieval failed"));
    });
}

bool NxSDKRequestSourceInfo::CheckOneFile(const QString &path, quint64 size, const QString &md5)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const quint64 localSize = quint64(info.size());
    // The size is compared first because it needs no reading of the content: a 10-byte file
    // expected to have 12 is rejected without being hashed.
    if (localSize != size) {
        qInfo() << " localfilesz is not equal to filesz" << localSize << size;
        return false;
    }
    const QString localMd5 = CommonSDKTools::CalculateFileMD5(path);
    if (localMd5 != md5) {
        qInfo() << " tmpmd5 is not equal to md5" << localMd5 << md5;
        return false;
    }
    return true;
}

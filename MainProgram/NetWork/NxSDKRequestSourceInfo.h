#pragma once

#include "Game/Model/gameresourcestate.h"
#include "NetWork/FileDownloadRun.h"
#include "NetWork/GameDataRecords.h"
#include "NetWork/NetworkResponse.h"
#include "NetWork/RequestSourceClient.h"
#include "NetWork/TemplateFolders.h"
#include "NxSDKTools/NxSDKTools.h"
#include "log/TraceLogEnum.h"

#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class AdvisoryDialogFactory;
class GameEventSink;
class GameStateSource;
class BiosLayerPage;
class LaunchDomainManager;
class NxCrypto;
class NxSDKSetting;
class TemplateContentAccess;

// What the content template's asset verification works on, copied when it is scheduled.
struct ManifestVerifyJobInput
{
    QJsonObject modules;
    QList<QString> langs;
    qint64 filterTimeMs = 0;
    QString assetBaseDir;
    QString traceId;
};

// The verifying parse of a schema 2 template, on a pool thread: its input and the parser only.
TemplateManifestParseResult runManifestVerifyJob(TemplateContentAccess &content, ManifestVerifyJobInput input);
class QNetworkRequest;
class QUrl;

// The host key of an address: its host in lower case, also for an address written without a
// scheme; empty when there is none. The CDN-auth table is filled and read with it.
QString normalizedCdnHost(const QString &address);
// The address without path, query and fragment, with one trailing "/" removed.
QString urlOrigin(const QUrl &address);
// Whether the text begins with "http://" or "https://", in any letter case.
bool isWebAddress(const QString &text);
// base and path with exactly one "/" at the joint.
QString joinedWithOneSlash(const QString &base, const QString &path);
// One ICMP echo "nxsdk_ping" to the host's IPv4 address (a TCP connect to the fallback port where
// the kernel refuses unprivileged echo sockets): the round trip in ms, -1 when unreached.
int icmpPingRtt(const QString &host, int timeoutMs);

// The launcher's client of the launch server's resource interface and the keeper of what that
// server says about the game. It lives on the GUI thread; its requests go out and their replies
// come back there. It reaches the update state machine only through GameStateSource.
//
// Each lock guards only its own members; no operation of the game-data flow holds two of them at
// once, and none is held while a signal is emitted, a dialog shown, an event fed or a request
// posted. Readers on other threads get copies through the getters.
class NxSDKRequestSourceInfo : public RequestSourceClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKRequestSourceInfo)

public:
    // The process instance, made on first use with the process's launch-server failover and its
    // launch-server crypto session.
    static NxSDKRequestSourceInfo &instance();

    // A client of its own (tests): the failover that sends its requests and the crypto session
    // that seals them.
    NxSDKRequestSourceInfo(LaunchDomainManager &domains, NxCrypto &crypto, QObject *parent = nullptr);
    // The collaborators of the content template and the launcher checks, each standing in for
    // the process's own when set: the small-file downloads, the content model, the settings
    // store and the folder rename of the template swap.
    struct Collaborators
    {
        FileDownloadRun::Factory downloads;
        TemplateContentAccess *content = nullptr;
        NxSDKSetting *settings = nullptr;
        TemplateFolders::Rename rename;
        // The device check's advisory windows and the home page's BIOS layer.
        AdvisoryDialogFactory *advisories = nullptr;
        BiosLayerPage *biosLayer = nullptr;
    };
    NxSDKRequestSourceInfo(LaunchDomainManager &domains, NxCrypto &crypto, Collaborators collaborators,
                           QObject *parent = nullptr);
    ~NxSDKRequestSourceInfo() override;

    void SetNotices(std::shared_ptr<RequestSourceNotices> notices) override;
    // The game's state the client reads and the door to the state machine it feeds its events
    // to, from any thread; until the start-up gives them, the empty source and a door that
    // ignores the events.
    void SetGameState(std::shared_ptr<GameStateSource> game, std::shared_ptr<GameEventSink> events);
    // ---- Device check, BIOS check state and graphics driver tip ----
    void checkDeviceValid(bool async, int tipKind, const QString &traceId) override;
    // The reply of "/api/v2/gpu/check", with the request's timestamp and nonce.
    void OnCheckDeviceValid(const NetworkResponse &response, const QString &traceId, const QString &timestamp,
                            const QString &nonce);
    // Evaluates the opened result: advisory, BIOS and driver steps, then the login gate.
    void analysisCheckGpuInfo(const QString &info, const QString &traceId);
    void restoreBiosCheckStateFromConfig() override;
    void tryShowBiosCheckLayer() override;
    void onBiosCheckLayerClosed() override;
    // Forgets the BIOS failure, in memory and in the settings store, and hides the layer.
    void clearBiosCheckState();
    void refreshBiosGuideUrl() override;
    void onRefreshBiosGuideUrlFinished(const NetworkResponse &response, const QString &timestamp,
                                       const QString &nonce);
    void applyBiosGuideUrlFromGpuCheckInfo(const QString &info);
    // Shows the driver tip when the local driver of the result's adapter is older than the
    // server's recommendation (once a run); next runs once, at once or after the tip.
    void tryShowGpuDriverRecommendTip(const QJsonObject &result, const QString &traceId, std::function<void()> next);
    // The driver version of the first adapter whose name contains the model (case and blanks
    // around both ignored); empty when none does.
    static QString localGpuDriverVersion(const QString &model);
    // The plain body of "/api/v2/gpu/check": the machine's description, compact, all strings.
    static QByteArray deviceCheckRequestBody();
    // ---- end of the device check ----

    // The background check of the game data: its answer moves the state machine on.
    void checkTotalGameResourceData() override;
    // The fetch after a start, download or update click whose device check passed.
    void FetchingGameResourceV6(const QString &traceId);

    GameDataInfo getGameDataInfo() const override;
    QList<RepaireFileInfo> getRepairFileInfos() const override;
    QList<RepaireFileInfo> getUpdatePakFiles() const override;
    bool IsCdnAuthHost(const QString &url) const override;

    // The launch parameters of a game-data object; no side effects.
    static LaunchGameParams parseLaunchGameParams(const QJsonObject &gameData);
    // One file on disk: present, of the expected size, and with exactly the expected MD5
    // (lower-case hex; case counts).
    static bool CheckOneFile(const QString &path, quint64 size, const QString &md5);

    // The configuration-failure dialog over the notices' window (without parent while there is
    // none), with the body key (already passed through the client's tr) and "(-<errorNumber>)";
    // closingAction runs once it has closed. Returns at once.
    void showFetchingResourceFailedDialog(int errorNumber, const QString &bodyKey,
                                          std::function<void()> closingAction);
    // The configuration-failure toast, on the next turn of the event loop.
    void showConfigurationFailedToast();

    // ---- Signed content-host addresses and file downloads ----
    // The signing calls block their caller and refuse the GUI thread; result codes: 0 success,
    // 3 unusable reply, 4 refused by the service, 5 wrong thread or too few signed addresses,
    // 20 + the network error of a failed transport.

    // Signs paths of one host: out gets, per path and in order, what to fetch relative to the
    // host (path and query); for a host that needs no signing the paths as they are.
    bool GetSignedUrlsFromHost(const QString &host, const QList<QString> &paths, QList<QString> &out,
                               int &code) const;
    // One signed whole address per requested one, in order; empty on failure. Virtual for tests.
    virtual QList<QString> GetSignedUrlCommonSync(const QList<QString> &urls, int &code) const;
    void buildSignedUrlRequest(const QList<QString> &urls, QNetworkRequest &request, QByteArray &body,
                               QString &nonce) const;
    QList<QString> parseSignedUrlResponse(const QList<QString> &urls, const QString &nonce, const QByteArray &body,
                                          int &code) const;
    // Fetches one small file of a content host, signing its address first when the host needs it
    // and the player is logged in. The callback runs at most once, on the thread of the context
    // (the client when null), and never once the context is gone. Only http and https addresses
    // are fetched; any other is answered with qtError 301 without sending anything.
    void DownloadFileWhetherSignOrNot(const QString &traceId, const QString &url, QObject *context,
                                      NetworkCallback callback, const QString &expectedMd5);

    // ---- Package manifest, latency test and download preparation ----
    // The pinger of the latency test (host, time-out in ms -> round trip or -1); null puts
    // icmpPingRtt back. Set before a test starts.
    void setLatencyPinger(std::function<int(const QString &, int)> pinger);
    // A package manifest as read for the update strategy, and the manifest object of a reply
    // body (the body itself, or its decrypted "encryptData"); false when it cannot be read.
    // refusal is empty for a usable manifest; otherwise it says why the download list cannot
    // be carried out (a chunk size that is not a positive 64-bit count, a total that overflows,
    // a chunk name that would leave the download folder).
    struct PackageManifest
    {
        NxSDKDownloadInfoEx info;
        QList<DeletedFileEntry> deleted;
        QString refusal;
    };
    // The free space a package of packageBytes needs; -1 when that cannot be computed.
    static qint64 spaceNeededFor(qint64 packageBytes);
    static PackageManifest readPackageManifest(const QJsonObject &manifest, const QString &strategy,
                                               const QString &traceId);
    static bool openPackageManifest(const QByteArray &body, QJsonObject *manifest, const QString &traceId);
    // One host per kind: the first that answers (useCdnSort) or the fastest, earlier on a tie;
    // the first with 1000 when none answers.
    static FastestCdnMap measureFastestCdns(const std::unordered_map<CdnType, QList<QString>> &cdns, bool useCdnSort,
                                            const std::function<int(const QString &, int)> &pinger,
                                            const QString &traceId);
    // The chosen host of each kind, as the last latency test left it (empty before); any thread.
    FastestCdnMap getFastestCdns() const;
    void replaceFastestCdns(const FastestCdnMap &hosts);
    // The manifest address with "manifest.json"-like names turned into their "_encrypt.json" form.
    static QString encryptedManifestAddress(const QString &url);
    // The manifest address on the chosen host, joined with one "/"; the address alone without a host.
    static QString manifestAddressOnHost(const QString &host, const QString &manifestUrl);
    bool supportResumeMajor() const override { return supportResumeMajorFlag.load(); }
    bool supportResumePak() const override { return supportResumePakFlag.load(); }
    // The notice of a failed signing of the download list over the main window (nothing without
    // one); closing it stops the download. Returns at once.
    void showGetSignUrlFailedDialog(int code, const QString &traceId);
    // The modal error notice over the main window (when there is one), then the event.
    void showErrorThenProcessEvent(const QString &messageKey, int event, const QString &traceId);

    // ---- Pak manifest list, repair manifest and local file checks ----
    void fetchUpdatePakManifestList(std::function<void(bool)> callback, const QString &traceId) override;
    // Decodes a pak manifest reply; with store set, its files become the update pak list.
    bool parseAndStorePakManifestJson(const NetworkResponse &response, bool store, const QString &traceId);
    void requestMainPackageManifest(const QString &traceId) override;
    bool takeRepairManifestFailed() override;
    // The signed list of the repair manifest for the node, stored only when every address is
    // signed; called on a pool thread.
    bool signMainRepairManifestUrls(const QList<RepaireFileInfo> &list, const QString &node, int &code);
    // The expected files below savedir that are missing or differ go to badFiles, with their
    // address baseUrl + fileurl; stopAtFirst ends at the first. Paths that leave savedir are skipped.
    static void Check(const QString &savedir, const QString &baseUrl, QList<FileInfo> &files,
                      QList<FileInfo> &badFiles, bool stopAtFirst);
    // The files array of a file manifest, every element in order.
    static QList<RepaireFileInfo> readRepairFiles(const QJsonArray &files);

    // The progress of one repair request, shared with its asynchronous steps.
    struct RepairManifestFetchState
    {
        bool succeeded = false;
        bool failed = false;
        int errorCode = 0;
        QString mainCdnNodes;
        QString pakCdnNodes;
    };
    // ---- Content template: version check, package, manifest and accessors ----
    // The version check; a second call while a check, download or extraction runs does nothing.
    void requestSource() override;
    // Empties the content and loads the installed template's manifest.
    void loadSourceInfo(const QString &traceId);
    MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) override;
    QList<CarouselItem> getCarouselItems(const QString &lang) override;
    QList<DisplayTextInfo> getActives(const QString &lang) override;
    QList<DisplayTextInfo> getAnnouncements(const QString &lang) override;
    QList<DisplayTextInfo> getInfos(const QString &lang) override;
    QList<SocialMediaItem> getSocialMediaItems(const QString &lang) override;
    QString getRechargeJumpLink(const QString &lang) const override;
    bool hasRechargeJumpLink(const QString &lang) const override;
    // The thumbnail with its files resolved against the template, else the built-in image.
    MainThumbnail resolveMainThumbnail(const MainThumbnail &thumbnail, const QString &lang,
                                       const QString &traceId) const;
    MainThumbnail builtinMainThumbnail(const QString &lang) const;
    static bool isAssetUsable(const QString &path);
    // Whether the installed template in templateDir is the one the version reply names.
    static bool isLocalTemplateCurrent(const QString &templateDir, const QJsonObject &reply);
    // The object in "version.json" of dir; empty when there is none.
    static QJsonObject readTemplateVersionJson(const QString &dir);
    // The version check's body: one key a line, each value JSON-escaped.
    static QByteArray templateVersionBody(const QString &clientIp, const QString &udid);
    // ---- end of the content template ----

    // ---- Launcher update and translation checks ----
    // Asks whether a newer launcher exists; answers with sigUpdateLauncher.
    void checkLauncherUpdate(const QString &traceId) override;
    // Asks for the current translation data; downloads it and answers with
    // sigUpdateLauncherTranslation when it is new.
    void checkLauncherTranslation(const QString &traceId) override;
    // The body both checks send: the fixed text with each value JSON-escaped.
    static QByteArray launcherCheckBody(const QString &clientIp);
    // ---- end of the launcher checks ----

private slots:
    // ---- Content template ----
    void onDownloadSourceInfo(QString url, bool success, QNetworkReply::NetworkError error, QString errorString,
                              QString errorCode = QString());
    void onExtractFinished(bool bSuccessful, QString error);
    // ---- end of the content template ----

private:
    // The game's state given, or the empty source; the caller keeps the pointer while it reads.
    std::shared_ptr<GameStateSource> gameState() const;
    std::shared_ptr<GameEventSink> gameEvents() const;

    // ---- Content template ----
    // A launch-server request with the application's and the game's version headers.
    struct VersionedRequest
    {
        QString url;
        QNetworkRequest request;
        QByteArray body;
        NxSDKTools::TovEncryptedPost post;
    };
    VersionedRequest prepareVersionedRequest(const QString &path, const QByteArray &body, int transferTimeoutMs);
    FileDownloadRun *createDownloadRun();
    NxSDKSetting &settings() const;
    TemplateContentAccess &content() const;
    void onRequestSource(const NetworkResponse &response, const QString &timestamp, const QString &nonce);
    void analysisSourceInfo(const QString &payload);
    void startTemplateDownload(const QJsonObject &reply);
    bool installExtractedTemplate(const QString &extractedDir);
    void endTemplateFlow();
    void analysisMainfestJson(const QString &manifestPath, const QString &traceId);
    void scheduleAsyncManifestAssetVerification(const QJsonObject &modules, const QList<QString> &langs,
                                                qint64 filterTimeMs, const QString &assetBaseDir,
                                                quint64 generation, const QString &traceId);
    void finishManifestVerification(QFutureWatcher<TemplateManifestParseResult> *watcher, quint64 generation,
                                    const QString &traceId);
    void applyTemplateContent(const TemplateManifestParseResult &result);
    // ---- end of the content template ----

    // ---- Device check ----
    struct DeviceCheckPost
    {
        QNetworkRequest request;
        QByteArray body;
        NxSDKTools::TovEncryptedPost post;
    };
    DeviceCheckPost prepareDeviceCheckPost(const QString &traceId, bool logged);
    void checkDeviceSpace(int tipKind, const QString &traceId);
    void onDeviceSpaceMeasured(bool enough, int tipKind, const QString &traceId);
    void failDeviceCheckReply(int shownCode, bool networkFailure, bool rejected, const QVariant &code,
                              const QVariant &qtCode, const QString &traceId);
    void runBiosCheckStep(const QJsonObject &result, const QString &traceId);
    void runDriverCheckStep(const QJsonObject &result, const QString &traceId);
    void finishDeviceCheck(const QString &traceId);
    AdvisoryDialogFactory &advisories() const;
    BiosLayerPage &biosLayer() const;
    // ---- end of the device check ----

    // ---- Launcher update and translation checks ----
    void checkLauncherUpdateNormal(const QString &traceId);
    void onCheckLauncherUpdate(const NetworkResponse &response, const QString &traceId, const QString &service,
                               const QString &timestamp, const QString &nonce);
    void failLauncherUpdateCheck(const QString &traceId);
    void analysisLauncherUpdateInfo(const QString &payload, const QString &traceId);
    void onCheckLauncherTranslation(const NetworkResponse &response, const QString &traceId, const QString &service,
                                    const QString &timestamp, const QString &nonce);
    void analysisLauncherTranslationInfo(const QString &payload, const QString &traceId);
    void downloadLauncherTranslation(const QString &url, const QString &version, const QString &traceId);
    // ---- end of the launcher checks ----

    // Why resources are fetched, from the state in which the player clicked: 1 start, 2
    // download, continue or update, 0 otherwise.
    static int sceneOf(GameResourceState clicked);

    // The window of the notices, handed on to the advisories, the BIOS layer and the login
    // gate; null without notices or once the window is gone.
    QWidget *noticeWindow() const;

    // The launch-server requests' common shape.
    struct PreparedRequest;
    PreparedRequest prepareGameDataRequest(int transferTimeoutMs, const QString &logPrefix);

    void onGameDataResponded(const NetworkResponse &response, const QString &timestamp, const QString &nonce,
                             const QString &requestBaseVersion);
    void onGameDataRespondedOnFetchingGameResourceV6(const NetworkResponse &response, const QString &traceId,
                                                     const QString &timestamp, const QString &nonce);
    void finishFailedBackgroundCheck(int replyCode, int eventCode, int qtCode);
    void failFetchOnClick(int errorNumber, const QString &traceId);
    QByteArray decryptReplyPayload(const QJsonObject &reply, const NetworkResponse &response,
                                   const QString &timestamp, const QString &nonce, int *errorCode);

    void analysisGameDatasInfo(const QString &payload, bool fetchingWhenClick, const QString &traceId);
    void storeGameData(const QJsonObject &data, const LaunchGameParams &params);
    void storeCdnNodes(const QJsonObject &data);
    void storeCdnAuthHosts(const QJsonObject &data);
    void passLatestValues(const QJsonObject &data);
    void finishClickAnalysis(const QJsonObject &data, int scene, const QString &payloadText,
                             const QString &selectedUrl, const QString &selectedMd5, const QString &traceId);
    void reportCheckStateOnce();
    void cacheGameDataFullManifestEnvelope(const QJsonObject &fileListManifest, const QString &traceId);
    // The latency test of the content hosts, which leads to the package manifest download.
    void pingTestSpeed(int scene, const std::unordered_map<CdnType, QList<QString>> &cdns, bool useCdnSort,
                       const QString &manifestUrl, const QString &manifestMd5, const QString &traceId);

    // ---- Package manifest, latency test and download preparation ----
    void downloadManifest(const QString &url, const QString &md5, const QString &traceId);
    void onGetPackageDownloadManifest(const NetworkResponse &response, const QString &traceId);
    // The preparation task on a pool thread, and its outcomes on the client's thread.
    void prepareDownload(bool resumeMajorDefault, bool resumePakDefault, int scene, int stateBefore,
                         const FastestCdnMap &hosts, const QString &traceId);
    bool signDownloadItems(CdnType kind, QList<DownloadItem> &items, const FastestCdnMap &hosts, int &code,
                           const QString &traceId) const;
    bool probeResume(const QString &address, const QString &host, bool fallback, bool major,
                     const QString &traceId) const;
    void onPreparationDone(int scene, const FastestCdnMap &hosts, const QString &traceId);
    void onPreparationOutOfSpace(const QString &traceId);

    // ---- Pak manifest list and repair manifest ----
    void onGetGameDataFullManifestJson(const NetworkResponse &response, const QString &traceId);
    void completePakManifestFetch(bool filled);
    // The object inside a reply's "encryptData"; false, logged under the steps given, otherwise.
    static bool openEncryptedFileList(const QByteArray &body, QJsonObject *manifest,
                                      TraceLogEnum::RequestSourceInfoStep decryptFailed,
                                      TraceLogEnum::RequestSourceInfoStep empty,
                                      TraceLogEnum::RequestSourceInfoStep invalid, const QString &traceId);
    QByteArray repairManifestRequestBody() const;
    void emitRepairResult(int code);
    void onGetMainPackageManifestForRepair(const NetworkResponse &response, const QString &timestamp,
                                           const QString &nonce, const QString &traceId);
    void analysisMainPackageManifestForRepair(const QString &text, const QString &traceId);
    void onGetMainPackageManifestJson(const NetworkResponse &response, const QString &traceId);
    void reportRepairManifestOutcome();

    // The closing action of a failed analysis after a click, by scene.
    std::function<void()> analysisFailureAction(int scene, const QString &traceId) const;

    LaunchDomainManager &domains;
    NxCrypto &crypto;

    mutable std::mutex gameDataMutex;
    GameDataInfo gameDataInfo;
    mutable std::mutex repairFilesMutex;
    QList<RepaireFileInfo> repairFileInfos;
    mutable std::mutex pakManifestMutex;
    QList<RepaireFileInfo> updatePakFiles;
    QString pakManifestUrl;
    QString pakManifestMd5;
    bool pakManifestFetchInFlight = false;
    QList<std::function<void(bool)>> pendingPakManifestCallbacks;
    bool repairManifestFailed = false; // GUI thread
    std::shared_ptr<RepairManifestFetchState> repairFetchState; // GUI thread
    mutable std::mutex fastestCdnMutex;
    FastestCdnMap fastestCdns;
    std::shared_ptr<RequestSourceNotices> notices;
    mutable std::mutex gameStateMutex;
    std::shared_ptr<GameStateSource> givenGameState;
    std::shared_ptr<GameEventSink> givenGameEvents;
    // The device check's state; GUI thread.
    bool biosCheckFailed = false;
    bool biosCheckLayerClosed = false;
    bool gpuDriverTipDismissed = false;
    bool hardwareAdvisoryShown = false;
    bool deviceLoginCheckRunning = false;
    QString biosGuideUrl;
    // Written by the download preparation on a pool thread.
    std::atomic<bool> supportResumeMajorFlag{true};
    std::atomic<bool> supportResumePakFlag{true};
    std::atomic<qint64> lastAvailableBytes{0};
    // Guards gameDataInfo.cdnNodes while it is cleared, filled and read.
    mutable std::recursive_mutex cdnNodesMutex;
    QHash<QString, bool> cdnAuthHosts;
    mutable std::recursive_mutex cdnAuthMutex;

    // ---- Content template; GUI thread ----
    Collaborators collaborators;
    bool templateUpdateInFlight = false;
    QString templateTraceId;
    quint64 serverCurrentTimeMs = 0;
    QString pendingManifestJsonHash;
    QString manifestVersion;
    QList<QString> supportedLangs;
    std::atomic<qint64> contentGeneration{0};
    QFutureWatcher<TemplateManifestParseResult> *manifestVerifyWatcher = nullptr;
    QMap<QString, MainThumbnail> mainThumbnails;
    QMap<QString, QList<CarouselItem>> carouselItems;
    QMap<QString, QList<SocialMediaItem>> socialMediaItems;
    QMap<QString, QList<DisplayTextInfo>> announcements;
    QMap<QString, QList<DisplayTextInfo>> actives;
    QMap<QString, QList<DisplayTextInfo>> infos;
    QMap<QString, QString> rechargeJumpLinks;
    QSet<QString> rechargeLangs;
    // ---- end of the content template ----
    // ---- Signed content-host addresses ----
    mutable std::atomic<bool> signingOriginMissingLogged{false};
    // ---- Latency test ----
    std::function<int(const QString &, int)> latencyPinger = &icmpPingRtt; // GUI thread
};

#pragma once

#include "Game/Model/gameresourcestate.h"
#include "NetWork/GameDataRecords.h"
#include "NetWork/NetworkResponse.h"
#include "NetWork/RequestSourceClient.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class LaunchDomainManager;
class NxCrypto;
class QNetworkRequest;

// The host key of an address: its host in lower case, also for an address written without a
// scheme; empty when there is none. The CDN-auth table is filled and read with it.
QString normalizedCdnHost(const QString &address);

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
    ~NxSDKRequestSourceInfo() override;

    void SetMainWindow(QPointer<QWidget> window) override;
    // The device check's BIOS state, the content template and the translation check have
    // their own request families; until they are here these do nothing.
    void restoreBiosCheckStateFromConfig() override;
    void tryShowBiosCheckLayer() override;
    void requestSource() override;
    void checkLauncherTranslation(const QString &traceId) override;
    MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) override;

    // The background check of the game data: its answer moves the state machine on.
    void checkTotalGameResourceData() override;
    // The fetch after a start, download or update click whose device check passed.
    void FetchingGameResourceV6(const QString &traceId);

    GameDataInfo getGameDataInfo() const override;
    QList<RepaireFileInfo> getRepairFileInfos() const;
    QList<RepaireFileInfo> getUpdatePakFiles() const;
    // The repair manifest's one-shot failure flag, cleared by reading it; GUI thread.
    bool takeRepairManifestFailed();
    bool IsCdnAuthHost(const QString &url) const override;
    bool resumeSupportMajor() const override { return supportResumeMajor.load(); }
    bool resumeSupportPak() const override { return supportResumePak.load(); }

    // The launch parameters of a game-data object; no side effects.
    static LaunchGameParams parseLaunchGameParams(const QJsonObject &gameData);
    // One file on disk: present, of the expected size, and with exactly the expected MD5
    // (lower-case hex; case counts).
    static bool CheckOneFile(const QString &path, quint64 size, const QString &md5);

    // The configuration-failure dialog over the main window (without parent while there is
    // none), with the body key (already passed through the client's tr) and "(-<errorNumber>)";
    // closingAction runs once it has closed. Returns at once.
    void showFetchingResourceFailedDialog(int errorNumber, const QString &bodyKey,
                                          std::function<void()> closingAction);
    // The configuration-failure toast, on the next turn of the event loop.
    void showConfigurationFailedToast();

private:
    // Why resources are fetched, from the state in which the player clicked: 1 start, 2
    // download, continue or update, 0 otherwise.
    static int sceneOf(GameResourceState clicked);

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
    std::function<void(bool)> pendingPakManifestCallback;
    bool repairManifestFailed = false; // GUI thread
    mutable std::mutex fastestCdnMutex;
    FastestCdnMap fastestCdns;
    QPointer<QWidget> mainWindow;
    // The device check's state; GUI thread.
    bool biosCheckFailed = false;
    bool biosCheckLayerClosed = false;
    bool gpuDriverTipDismissed = false;
    bool hardwareAdvisoryShown = false;
    bool deviceLoginCheckRunning = false;
    QString biosGuideUrl;
    // Written by the download preparation on a pool thread.
    std::atomic<bool> supportResumeMajor{true};
    std::atomic<bool> supportResumePak{true};
    std::atomic<qint64> lastAvailableBytes{0};
    // Guards gameDataInfo.cdnNodes while it is cleared, filled and read.
    mutable std::recursive_mutex cdnNodesMutex;
    QHash<QString, bool> cdnAuthHosts;
    mutable std::recursive_mutex cdnAuthMutex;
};

#pragma once

#include "Content/contentmodel.h"
#include "NetWork/GameDataRecords.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class RequestSourceNotices;

// The launcher's one view of its launch-server client: the calls and signals the rest of the
// launcher uses of it. The client implements this interface (and does not declare the signals
// again); a caller that needs another of its calls adds it here rather than declaring a client
// interface of its own. Everything runs on the GUI thread.
class RequestSourceClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestSourceClient)

public:
    explicit RequestSourceClient(QObject *parent = nullptr) : QObject(parent) {}
    ~RequestSourceClient() override = default;

    // What the client tells the player goes through notices; replaces the previous ones.
    virtual void SetNotices(std::shared_ptr<RequestSourceNotices> notices) = 0;
    // Resets the per-run flags of the BIOS check and restores a stored failure.
    virtual void restoreBiosCheckStateFromConfig() = 0;
    // Shows the BIOS advisory layer when a failure holds and the player has not closed it.
    virtual void tryShowBiosCheckLayer() = 0;
    // The background check of the game's data; its answer moves the game's state on.
    virtual void checkTotalGameResourceData() = 0;
    // Starts a check of the content template's version; returns at once.
    virtual void requestSource() = 0;
    // Asks whether a newer translation table exists; answers with sigUpdateLauncherTranslation.
    virtual void checkLauncherTranslation(const QString &traceId) = 0;
    // Asks whether a newer launcher exists; answers with sigUpdateLauncher (or not at all when
    // the check fails on the way). A client that cannot ask answers nothing.
    virtual void checkLauncherUpdate(const QString &traceId) { Q_UNUSED(traceId); }
    // The content template's main background for the language (the built-in image when there is
    // none); the trace id goes into the log lines only.
    virtual MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) = 0;
    // A copy of what the last game-data reply and package manifest said; any thread. Empty
    // until a reply was analysed.
    virtual GameDataInfo getGameDataInfo() const { return {}; }
    // Whether the chosen main-package and pak hosts answered the range probe of the last download
    // preparation (true until one has run); read after sgFetchingResourceWhenClick.
    virtual bool supportResumeMajor() const { return true; }
    virtual bool supportResumePak() const { return true; }
    // Fetches the update's pak file list once per game-data reply; the callback hears whether the
    // list (getUpdatePakFiles) is non-empty. Any thread. A client without one answers false.
    virtual void fetchUpdatePakManifestList(std::function<void(bool)> callback, const QString &traceId)
    {
        Q_UNUSED(traceId);
        if (callback)
            callback(false);
    }
    virtual QList<RepaireFileInfo> getUpdatePakFiles() const { return {}; }
    // Asks for the repair manifest; answers with sigGetMainPackageManifestResult (-1 when the
    // signed list, getRepairFileInfos, is in place).
    virtual void requestMainPackageManifest(const QString &traceId) { Q_UNUSED(traceId); }
    virtual QList<RepaireFileInfo> getRepairFileInfos() const { return {}; }
    // Whether the last repair manifest request failed; cleared by the read and by a new request.
    virtual bool takeRepairManifestFailed() { return false; }
    // Whether downloads from the address's host need signed addresses; any thread.
    virtual bool IsCdnAuthHost(const QString &url) const
    {
        Q_UNUSED(url);
        return false;
    }

    // The home page's lists of the last content model, for exactly this language key; empty
    // when the key is absent. A client that serves no content template yet answers empty lists.
    virtual QList<CarouselItem> getCarouselItems(const QString & /*lang*/) { return {}; }
    virtual QList<DisplayTextInfo> getActives(const QString & /*lang*/) { return {}; }
    virtual QList<DisplayTextInfo> getAnnouncements(const QString & /*lang*/) { return {}; }
    virtual QList<DisplayTextInfo> getInfos(const QString & /*lang*/) { return {}; }
    virtual QList<SocialMediaItem> getSocialMediaItems(const QString & /*lang*/) { return {}; }
    // The content template's recharge entry: the language's link (empty when none) and whether
    // the language has the entry at all.
    virtual QString getRechargeJumpLink(const QString & /*lang*/) const { return {}; }
    virtual bool hasRechargeJumpLink(const QString & /*lang*/) const { return false; }
    // Asks the launch server for the BIOS guide address again; the answer reaches the home page
    // through its updateBiosGuideUrl. Nothing by default.
    virtual void refreshBiosGuideUrl() {}
    // The player closed the BIOS advisory layer: it is not offered again. Nothing by default.
    virtual void onBiosCheckLayerClosed() {}
    // The message a device check shows when the install folder's volume is too full.
    enum StorageSpaceErrTip { LowSpace = 0, InsufficientSpace = 1 };
    // The device check before a download, an update or a start; returns at once and ends by
    // feeding the state machine DeviceValidCheckSucceed or DeviceValidCheckFailed. With async
    // the install folder's free space is measured first, on a thread of its own; tipKind (a
    // StorageSpaceErrTip) chooses the message when it is short. Nothing by default.
    virtual void checkDeviceValid(bool async, int tipKind, const QString &traceId)
    {
        Q_UNUSED(async);
        Q_UNUSED(tipKind);
        Q_UNUSED(traceId);
    }

signals:
    // New content-template resources are in place.
    void updateResource();
    void sigUpdateLauncherTranslation(bool bNeedTranslation, QString version, QString targetFilePath,
                                      QString traceId = QString());
    // One launcher update check's result. encryptedUpdateInfo is the update order for the
    // updater when bNeedUpdate is true, the server's answer as it came when it is false, and
    // empty when the check failed (version, details and the size are then empty or 0 too).
    void sigUpdateLauncher(bool bNeedUpdate, bool bForceUpdate, QString version, QString details,
                           qint64 launchFileSize = 0, QString traceId = QString(),
                           QString encryptedUpdateInfo = QString(), bool storeUpdate = false);
    // Announced for the game views; the client itself never emits these two.
    void sigRefreshGameStatus();
    void sigRefreshGameStatusOnStartGame();
    // The resources of a click are in place: scene 1 after a start click (with an empty map),
    // 2 after a download or update click (with the fastest hosts).
    void sgFetchingResourceWhenClick(int scene, FastestCdnMap fatestcdns, QString traceId = QString());
    // The repair manifest request ended with this code (-1 on success).
    void sigGetMainPackageManifestResult(int errorCode);
};

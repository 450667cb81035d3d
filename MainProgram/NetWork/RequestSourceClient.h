#pragma once

#include "Content/contentmodel.h"
#include "NetWork/GameDataRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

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

    // The window the client's dialogs and layers belong to; replaces the previous one.
    virtual void SetMainWindow(QPointer<QWidget> window) = 0;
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
    // The content template's main background for the language (the built-in image when there is
    // none); the trace id goes into the log lines only.
    virtual MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) = 0;
    // A copy of what the last game-data reply and package manifest said; any thread. Empty
    // until a reply was analysed.
    virtual GameDataInfo getGameDataInfo() const { return {}; }
    // Whether downloads from the address's host need signed addresses; any thread.
    virtual bool IsCdnAuthHost(const QString &url) const
    {
        Q_UNUSED(url);
        return false;
    }

signals:
    // New content-template resources are in place.
    void updateResource();
    void sigUpdateLauncherTranslation(bool bNeedTranslation, QString version, QString targetFilePath,
                                      QString traceId = QString());
    // Announced for the game views; the client itself never emits these two.
    void sigRefreshGameStatus();
    void sigRefreshGameStatusOnStartGame();
    // The resources of a click are in place: scene 1 after a start click (with an empty map),
    // 2 after a download or update click (with the fastest hosts).
    void sgFetchingResourceWhenClick(int scene, FastestCdnMap fatestcdns, QString traceId = QString());
    // The repair manifest request ended with this code (0 on success).
    void sigGetMainPackageManifestResult(int errorCode);
};

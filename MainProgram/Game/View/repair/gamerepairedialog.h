#pragma once

#include "Common/WeakCallSupport.h"
#include "Game/gamepaksvalidator.h"
#include "NetWork/GameDataRecords.h"

#include "DownloadTypes.h"
#include "KiteWindow.h"
#include "log/TraceLogEnum.h"
#include "platform/SafeRemoval.h"

#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class QHBoxLayout;
class QVBoxLayout;
class RequestSourceClient;

namespace kite_components {
class KiteFrame;
class KiteIconTextButton;
class KiteLabel;
class KiteProgressBar;
} // namespace kite_components

// What the repair dialog talks to besides the download engine: the launch-server client, which
// the dialog's maker gives. Every other member left empty means the process's own.
struct GameRepaireServices
{
    // The launch-server client that fetches the repair manifest.
    RequestSourceClient *requestSource = nullptr;
    // The game's install root; GameSetting's bound root by default.
    std::function<QString()> installRoot;
    // Posts the game account's ids to the customer-service service in the background; nothing
    // is posted while empty.
    std::function<void()> reportCustomerServiceExt;
    // The removals the pak validation makes; the system's by default. Outlives the dialog.
    const SafeRemoval::FileOperations *fileOperations = nullptr;
};

// The window in which the player repairs the installed game: a confirmation, the repair's
// progress, and three pages for a repair that did not complete (network, disk space, anything
// else). One attempt fetches the repair manifest, checks the installed files against it on a
// worker thread (deleting extra and damaged ones) and downloads the damaged and missing files
// again. The dialog reports its outcome only through its pages, toasts and log lines.
//
// Opened by the game menu: new GameRepaireDialog("GameRepaireDialog", parent), then
// ShowToCenter(parent, 0). It is application-modal, dims its ancestors while shown and deletes
// itself when closed.
class GameRepaireDialog : public kite_components::KiteWindow, public WeakCallSupport<GameRepaireDialog>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameRepaireDialog)
    friend class GameRepaireDialogTestAccess;

public:
    enum RepairPage { Confirm = 0, Repairing = 1, NetworkError = 2, SpaceError = 3, UnknownError = 4 };
    enum RepairPhase { Idle = -1, RequestingManifest = 0, ValidatingPaks = 1, Downloading = 4, Succeeded = 5 };

    GameRepaireDialog(const QString &name, QWidget *parent, GameRepaireServices services = {});
    ~GameRepaireDialog() override;

    void switchPage(int page);
    void switch2NetWorkErrorPage();
    void switch2SpaceErrorPage();
    void switch2UnKnowErrorPage();

public slots:
    void slot_switch2Repaire();
    void slot_getMainPackageManifestResult(int errorCode);
    void slot_pakValidateFinished();
    void slot_checkMd5Finished();
    void slot_downloadProgress(int64_t received, int64_t total);
    void slot_downloadFileFinished(const std::string &url, DownloadResult result, const DownloadGameError &error,
                                   const CURLcode &curlCode, const CURLMcode &multiCode, const std::string &tempPath);
    void slot_downloadFinished(bool succeed, ResultInfo info, const std::string &errorText);

private:
    using Step = TraceLogEnum::GameRepairStep;

    void InitUi();
    void styleWindow();
    void buildConfirmPage(kite_components::KiteFrame *frame);
    void buildRepairingPage(kite_components::KiteFrame *frame);
    void buildNetworkErrorPage(kite_components::KiteFrame *frame);
    void buildSpaceErrorPage(kite_components::KiteFrame *frame);
    void buildUnknownErrorPage(kite_components::KiteFrame *frame);
    void addTipRow(const QString &text);
    kite_components::KiteIconTextButton *addButton(QHBoxLayout *row, const QString &name, const QString &key,
                                                   bool primary);
    kite_components::KiteIconTextButton *addRetryButton(QHBoxLayout *row);
    void connectClick(kite_components::KiteIconTextButton *button, const QString &panel, const QString &action,
                      void (GameRepaireDialog::*handler)());
    void showErrorPage(int page, const char *logLine);
    void enterRepairingPage();
    void showProgress(double value);
    void showProgressText(double value, const QString &text);
    void showToast(const QString &key, int type) const;
    void scheduleSuccessClose();

    void onConfirmCancel();
    void onRepairingCancel();
    void onCloseButtonClicked();
    void closeNow();
    void disconnectPakWatcher();
    void stopRepairWork();
    void cleanupRepairTmpFiles();
    void openCustomerServicePage();

    // Part of the flow: the pak phase and the download registrations.
    void beginPakValidatePhase();
    bool checkManifestPaths(const QList<RepaireFileInfo> &files, const QString &root);
    void startPakTask(const QList<RepaireFileInfo> &files, const QString &root);
    void onPakProgress(int percent);
    bool takeRepairList(const GamePaksValidateResult &result);
    void registerDownloadCallbacks();
    void removeDownloadCallbacks();
    void stopRunningClient(const QString &root) const;
    bool takeAttemptOpen();

    // The start of a line that reports the end of the attempt: the step prefix when it is the
    // first such line, "[GameRepaireDialog]" after it.
    QString endLogPrefix(Step step);
    QString stepPrefix(Step step, const QString &id) const;
    // One failure line: the key, the source and the named values, then the attempt id.
    void logFailure(const QString &key, const QString &source, const QList<std::pair<QString, QString>> &values,
                    bool critical = false);
    QString installRoot() const;
    RequestSourceClient *requestSource() const;

    GameRepaireServices services;

    int currentPage = Confirm;
    int phase = Idle;
    bool canceled = false;
    bool repairRunning = false;
    bool attemptOpen = false;
    QString traceId;
    QString attemptId;
    QList<RepaireFileInfo> repairFiles;
    // Shared with the pak task, which may outlive the dialog.
    std::shared_ptr<GamePaksValidator> pakValidator;
    QFutureWatcher<GamePaksValidateResult> *pakValidateWatcher = nullptr;
    uint64_t downloadFinishedCallbackId = 0;
    uint64_t fileFinishCallbackId = 0;
    uint64_t progressCallbackId = 0;
    // The volume of the install root as the dialog was built (the disk-space text's argument).
    QString spaceVolume;

    std::array<QPointer<kite_components::KiteFrame>, 5> pageFrames;
    QPointer<QVBoxLayout> tipList;
    QPointer<kite_components::KiteProgressBar> progressBar;
    QPointer<kite_components::KiteLabel> percentLabel;
};

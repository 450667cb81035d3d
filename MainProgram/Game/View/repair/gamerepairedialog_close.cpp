// The repair dialog's ways out: the error pages, the two cancels, the close handler, the stop of
// the running work, the clean-up of the engine's resume files and the destructor.
#include "Game/View/repair/gamerepairedialog.h"

#include "Report/SettingsEventReports.h"

#include "DownloadGameManager.h"
#include "ToastWidget.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <utility>

using kite_components::ToastWidget;

namespace {

// Shared by the cancel button and the close handler, so both ways of abandoning a running repair
// tell the player the same thing.
const QString kCanceledToast =
    QStringLiteral("The repair has been canceled, and the current progress will not be retained");

// The array follows the order of RepairPage: page 3 (SpaceError) gives
// "disk_space_repair_failed_panel". A page added to the enum needs an entry here and a higher
// bound. A number outside 0 to 4 gives a null string instead of reading past the array.
QString panelOf(int page)
{
    static const QString panels[] = {QStringLiteral("confirm_repair_panel"), QStringLiteral("repairing_panel"),
                                     QStringLiteral("network_repair_failed_panel"),
                                     QStringLiteral("disk_space_repair_failed_panel"),
                                     QStringLiteral("repair_failed_panel")};
    return page >= 0 && page < 5 ? panels[page] : QString();
}

} // namespace

GameRepaireDialog::~GameRepaireDialog()
{
    // No engine callback or validation report reaches the dialog from here on.
    closeWeakCalls();
    // Still set only when no success, failure or cancel line has claimed the attempt, so a dialog
    // destroyed midway still leaves an end for this attemptId in the log.
    if (attemptOpen) {
        attemptOpen = false;
        qWarning().noquote() << "[GameRepaireDialog] repair attempt ended without a result"
                             << QStringLiteral("traceId=%1").arg(traceId) << QStringLiteral("attemptId=%1").arg(attemptId);
    }
    if (canceled)
        cleanupRepairTmpFiles();
    // The destructor does not wait for the pak task, which shares ownership of the validator; it
    // only asks it to end early.
    if (pakValidator)
        pakValidator->requestCancel();
    if (pakValidateWatcher)
        pakValidateWatcher->cancel();
    removeDownloadCallbacks();
    NxSdkTraceLogManager::instance()->endOperation(TraceLogEnum::LogModule::GameRepair);
}

void GameRepaireDialog::switch2NetWorkErrorPage()
{
    showErrorPage(NetworkError, "[GameRepaireDialog] show network error page");
}

void GameRepaireDialog::switch2SpaceErrorPage()
{
    showErrorPage(SpaceError, "[GameRepaireDialog] show disk space error page");
}

void GameRepaireDialog::switch2UnKnowErrorPage()
{
    showErrorPage(UnknownError, "[GameRepaireDialog] show unknown error page");
}

// stopRepairWork() has to run before phase becomes Idle, because it chooses what to stop by the
// phase: after a failed download that is still Downloading. It also clears repairRunning, without
// which slot_switch2Repaire() would turn a retry away.
void GameRepaireDialog::showErrorPage(int page, const char *logLine)
{
    qInfo().noquote() << logLine;
    SetContentFixedHeight(274);
    stopRepairWork();
    switchPage(page);
    SetTitleText(QStringLiteral("Repair not completed"));
    SetTipButtonVisible(false);
    phase = Idle;
    reportSettingsEvent(panelOf(page), QStringLiteral("explore"));
    adjustSize();
}

// Reads and clears the flag together, so the first caller gets true and later ones false until
// slot_switch2Repaire() opens another attempt.
bool GameRepaireDialog::takeAttemptOpen()
{
    const bool open = attemptOpen;
    attemptOpen = false;
    return open;
}

QString GameRepaireDialog::stepPrefix(Step step, const QString &id) const
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::GameRepair, step, id);
}

// Calling this closes the attempt. On the repairing page, the close handler's first line takes the
// Cancel prefix, and the check in its timer then finds nothing open and logs no second end.
QString GameRepaireDialog::endLogPrefix(Step step)
{
    return takeAttemptOpen() ? stepPrefix(step, traceId) : QStringLiteral("[GameRepaireDialog]");
}

void GameRepaireDialog::onConfirmCancel()
{
    // The confirm page stays up while an attempt waits for its manifest.
    if (attemptOpen) {
        qInfo().noquote() << endLogPrefix(Step::Cancel) << "cancel repair by confirmation button"
                          << QStringLiteral("attemptId=%1").arg(attemptId);
    }
    qInfo().noquote() << stepPrefix(Step::ConfirmCancel, QString())
                      << "cancel repair confirmation dialog by cancel button";
    reportSettingsEvent(QStringLiteral("confirm_repair_panel"), QStringLiteral("click_cancel"));
    close();
}

void GameRepaireDialog::onRepairingCancel()
{
    qInfo().noquote() << endLogPrefix(Step::Cancel) << "cancel repair by cancel button"
                      << QStringLiteral("attemptId=%1").arg(attemptId);
    reportSettingsEvent(QStringLiteral("repairing_panel"), QStringLiteral("click_cancel"));
    // Set before the engine is stopped: a download result that arrives during the wait below is
    // then dropped by slot_downloadFinished() instead of opening an error page.
    canceled = true;
    if (pakValidator)
        pakValidator->requestCancel();
    if (phase == ValidatingPaks)
        disconnectPakWatcher();
    if (phase == Downloading)
        DownloadGameManager::instance()->stopDownload(std::string());
    showToast(kCanceledToast, ToastWidget::Warning);
    // A canceled download result leaves phase at Downloading, so half a second later
    // stopRepairWork() still takes its download branch and deletes the temporary files. With the
    // dialog as the timer's context, nothing runs if it is gone by then.
    QTimer::singleShot(500, this, [this] {
        stopRepairWork();
        close();
    });
}

void GameRepaireDialog::onCloseButtonClicked()
{
    if (currentPage == Repairing) {
        canceled = true;
        qInfo().noquote() << endLogPrefix(Step::Cancel) << "cancel repair by close button"
                          << QStringLiteral("attemptId=%1").arg(attemptId);
        reportSettingsEvent(QStringLiteral("repairing_panel"), QStringLiteral("click_x"));
        showToast(kCanceledToast, ToastWidget::Warning);
        if (phase == ValidatingPaks)
            disconnectPakWatcher();
    } else {
        reportSettingsEvent(panelOf(currentPage), QStringLiteral("click_x"));
    }
    if (pakValidator)
        pakValidator->requestCancel();
    if (phase == Downloading)
        DownloadGameManager::instance()->stopDownload(std::string());
    QTimer::singleShot(500, this, [this] {
        // Still open when the branch for the repairing page did not run, as when the player closes
        // the confirm page while the manifest request is pending.
        if (attemptOpen) {
            qInfo().noquote() << endLogPrefix(Step::Cancel) << "cancel repair by close button"
                              << QStringLiteral("attemptId=%1").arg(attemptId);
        }
        stopRepairWork();
        close();
    });
}

// Gives close(), which returns bool, the void signature that connectClick() takes for a handler.
void GameRepaireDialog::closeNow()
{
    close();
}

void GameRepaireDialog::disconnectPakWatcher()
{
    if (pakValidateWatcher)
        disconnect(pakValidateWatcher, &QFutureWatcherBase::finished, this, &GameRepaireDialog::slot_pakValidateFinished);
}

// Acts on the current phase, so callers change phase before or after this call on purpose. While
// the manifest is being requested, or once phase is Succeeded, it only clears repairRunning.
void GameRepaireDialog::stopRepairWork()
{
    repairRunning = false;
    if (phase == ValidatingPaks) {
        if (pakValidator)
            pakValidator->requestCancel();
    } else if (phase == Downloading) {
        DownloadGameManager::instance()->stopDownload(std::string());
        // After a failure the temporary files stay on disk; only a cancel discards them.
        if (canceled)
            cleanupRepairTmpFiles();
    }
}

void GameRepaireDialog::cleanupRepairTmpFiles()
{
    if (repairFiles.isEmpty())
        return;
    const QString root = installRoot();
    for (const RepaireFileInfo &file : std::as_const(repairFiles)) {
        if (file.url.isEmpty())
            continue;
        // The manifest's paths come from the server: one that would leave the game folder
        // names nothing to delete.
        QString error;
        // Trimmed and joined just as slot_checkMd5Finished() does for addDownload(). The temporary
        // name is derived from the URL and this path, so a difference between the two places would
        // make the clean-up look for another file.
        const QString target = SafePath::joinUnder(root, file.file_path.trimmed(), &error);
        if (target.isEmpty()) {
            qWarning().noquote() << "[GameRepaireDialog] repair tmp file path refused:" << file.file_path << error;
            continue;
        }
        const std::string temp = DownloadGameManager::getTempFilePathFromUrl(
            file.url.toStdString(), QDir::toNativeSeparators(target).toStdString());
        const QString tempPath = QString::fromStdString(temp);
        // A listed file whose download left nothing on disk is passed over and not logged as a
        // failed removal.
        if (tempPath.isEmpty() || !QFile::exists(tempPath))
            continue;
        if (std::remove(temp.c_str()) == 0)
            qInfo().noquote() << "[GameRepaireDialog] removed repair tmp file:" << tempPath;
        else
            qWarning().noquote() << "[GameRepaireDialog] failed to remove repair tmp file:" << tempPath << "error"
                                 << errno;
    }
}

#pragma once

#include "Game/View/repair/gamerepairedialog.h"

#include <functional>

// Reads and sets the repair dialog's flow state, so a test can put the dialog where an attempt
// would have left it and look at what the pages and handlers did.
class GameRepaireDialogTestAccess
{
public:
    explicit GameRepaireDialogTestAccess(GameRepaireDialog &dialog) : m_dialog(dialog) {}

    int currentPage() const { return m_dialog.currentPage; }
    int phase() const { return m_dialog.phase; }
    bool canceled() const { return m_dialog.canceled; }
    bool repairRunning() const { return m_dialog.repairRunning; }
    bool attemptOpen() const { return m_dialog.attemptOpen; }
    QString traceId() const { return m_dialog.traceId; }
    QString attemptId() const { return m_dialog.attemptId; }
    QList<RepaireFileInfo> repairFiles() const { return m_dialog.repairFiles; }
    bool callbacksRegistered() const
    {
        return m_dialog.downloadFinishedCallbackId || m_dialog.fileFinishCallbackId || m_dialog.progressCallbackId;
    }

    void setPhase(int phase) { m_dialog.phase = phase; }
    void setCanceled(bool canceled) { m_dialog.canceled = canceled; }
    void setAttempt(const QString &traceId, const QString &attemptId)
    {
        m_dialog.traceId = traceId;
        m_dialog.attemptId = attemptId;
        m_dialog.attemptOpen = true;
        m_dialog.repairRunning = true;
    }
    void setRepairFiles(const QList<RepaireFileInfo> &files) { m_dialog.repairFiles = files; }
    // The repairing page as a manifest's arrival shows it, and a progress figure on it.
    void enterRepairingPage() { m_dialog.enterRepairingPage(); }
    void showProgress(double value) { m_dialog.showProgress(value); }
    void showProgressText(double value, const QString &text) { m_dialog.showProgressText(value, text); }
    // A validation report as it arrives on the GUI thread.
    void pakProgress(int percent) { m_dialog.onPakProgress(percent); }
    // Hands the repair list to the downloads, as the end of the pak phase does.
    void queueDownloads() { m_dialog.slot_checkMd5Finished(); }
    // The engine's file callback as the dialog registers it.
    std::function<void(const std::string &, DownloadResult, const DownloadGameError &, const CURLcode &,
                       const CURLMcode &, const std::string &)>
    queuedFileCallback()
    {
        return m_dialog.toQueuedWeak(&GameRepaireDialog::slot_downloadFileFinished);
    }

private:
    GameRepaireDialog &m_dialog;
};

// One repair attempt: its start, the manifest's outcome, the repair downloads and their outcome,
// and the attempt's log lines.
#include "Game/View/repair/gamerepairedialog.h"

#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"

#include "DownloadGameManager.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/ProgramNames.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

using kite_components::ToastWidget;

namespace {

// Success is -1, not 0: a 0, like any other code not named here, ends in the network failure
// branch of slot_getMainPackageManifestResult().
constexpr int kManifestSucceeded = -1;
constexpr int kManifestSignFailed = 5;
constexpr int kManifestMissing = 6;
const QString kManifestSource = QStringLiteral("GameRepaireDialog.manifestRequest");
const QString kDownloadSource = QStringLiteral("GameRepaireDialog.downloadFinished");

// Serves the log only. A retry from the disk space page has no case of its own and is logged as
// "start repair".
QString sourceOfAttempt(int page)
{
    switch (page) {
    case GameRepaireDialog::Confirm:
        return QStringLiteral("from confirm repair");
    case GameRepaireDialog::NetworkError:
        return QStringLiteral("from network error retry repair");
    case GameRepaireDialog::UnknownError:
        return QStringLiteral("from unknown error retry repair");
    default:
        return QStringLiteral("start repair");
    }
}

QString attemptTag(const QString &attemptId)
{
    return QStringLiteral("attemptId=%1").arg(attemptId);
}

} // namespace

// Starts the first attempt and the retries alike. It leaves the current page up: the repairing
// page appears only when slot_getMainPackageManifestResult() reports success, so a failed request
// leaves the player where the click was made.
void GameRepaireDialog::slot_switch2Repaire()
{
    const QString source = sourceOfAttempt(currentPage);
    // Keeps a second click from starting a parallel attempt while the manifest is pending. The
    // flag is cleared by a failed manifest request and by stopRepairWork(), which the error pages
    // call, so a retry gets through.
    if (repairRunning) {
        qInfo().noquote() << "[GameRepaireDialog] cancel repair, because repair is already running" << source;
        return;
    }
    repairRunning = true;
    NxSdkTraceLogManager *traces = NxSdkTraceLogManager::instance();
    // The trace id is obtained once and kept for the dialog's life, while attemptId is new on each
    // start. Two tries in one dialog therefore share a traceId and differ in attemptId.
    if (traceId.isEmpty())
        traceId = traces->getTraceId(TraceLogEnum::LogModule::GameRepair);
    if (traceId.isEmpty())
        traceId = traces->generateTraceId();
    attemptId = traces->generateTraceId();
    // From here one closing line is owed: the first success, failure or cancel line takes the flag
    // through endLogPrefix(), and the destructor warns if none did.
    attemptOpen = true;
    qInfo().noquote() << stepPrefix(Step::ConfirmRepair, traceId) << source << attemptTag(attemptId)
                      << QStringLiteral("page=%1").arg(currentPage);
    qInfo().noquote() << stepPrefix(Step::RequestManifest, traceId)
                      << "start repair (user clicked repair), request repair manifest" << attemptTag(attemptId);
    showToast(QStringLiteral("Repair has started, please do not run the game."), ToastWidget::Warning);
    stopRunningClient(installRoot());
    requestSource()->requestMainPackageManifest(traceId);
    canceled = false;
    phase = RequestingManifest;
    if (parentWidget())
        ShowToCenter(parentWidget(), 0);
}

void GameRepaireDialog::stopRunningClient(const QString &root) const
{
    // With an empty root, the path below would become "/Veldmark/Binaries/Win64", a folder
    // unrelated to the installation.
    if (root.isEmpty())
        return;
    // Every copy the check finds is ended in its own folder: a client left running would hold
    // or rewrite the files the repair replaces.
    const QString binaries = root + QStringLiteral("/Veldmark/Binaries/Win64");
    // Each name is paired with the folder it is looked for in. kGameClient appears twice because
    // it is checked both in the root and in the binaries folder; a process of the same name
    // running from elsewhere is not a match.
    const QList<std::pair<QString, QString>> places = {
        {QString::fromLatin1(programs::kGameClient), root},
        {QString::fromLatin1(programs::kGameClientShipping), binaries},
        {QString::fromLatin1(programs::kGameClientTest), binaries},
        {QString::fromLatin1(programs::kGameClient), binaries},
    };
    for (const auto &[name, folder] : places) {
        if (NxSDKTools::isProcessRunningFromDir(name, folder))
            CommonSDKTools::killProcessByNameThorough(name, folder);
    }
}

void GameRepaireDialog::slot_getMainPackageManifestResult(int errorCode)
{
    qInfo().noquote() << "[GameRepaireDialog] slot_getMainPackageManifestResult errorCode:" << errorCode;
    // Emptied before the outcome is examined, so no path below, nor a later clean-up, works from
    // the files of an earlier attempt.
    repairFiles.clear();
    if (errorCode == kManifestSucceeded) {
        // Nothing is started for a canceled attempt: the page, phase and log stay as the cancel
        // left them.
        if (canceled)
            return;
        qInfo().noquote() << stepPrefix(Step::RequestManifest_Success, traceId) << "repair manifest request succeeded"
                          << attemptTag(attemptId);
        enterRepairingPage();
        beginPakValidatePhase();
        return;
    }
    const QList<std::pair<QString, QString>> code = {{QStringLiteral("errorCode"), QString::number(errorCode)}};
    // Both are reset before the failure is sorted, so each of the three branches leaves the dialog
    // ready for another click. These failures show a toast and do not open an error page.
    phase = Idle;
    repairRunning = false;
    if (errorCode == kManifestSignFailed) {
        logFailure(QStringLiteral("CdnSignUrlFailed"), kManifestSource, code);
        showToast(QStringLiteral("Download_url_error"), ToastWidget::Error);
    } else if (errorCode == kManifestMissing) {
        logFailure(QStringLiteral("MainPackageManifestNotExist"), kManifestSource, code);
        showToast(QStringLiteral("Sorry, some damaged resources were not successfully repaired. Please try to fix it "
                                 "again or contact official customer service for assistance."),
                  ToastWidget::Error);
    } else {
        logFailure(QStringLiteral("manifest_request_failed"), kManifestSource, code);
        NxSdkTraceLogManager::instance()->endOperation(TraceLogEnum::LogModule::GameRepair);
        showToast(QStringLiteral("Unable to connect to the network, please check your network settings"),
                  ToastWidget::Error);
    }
}

// Also undoes what showErrorPage() set: on a retry the content height goes from 274 back to 224
// and the title no longer says that the repair was not completed.
void GameRepaireDialog::enterRepairingPage()
{
    SetContentFixedHeight(224);
    switchPage(Repairing);
    reportSettingsEvent(QStringLiteral("repairing_panel"), QStringLiteral("explore"));
    SetTitleText(QStringLiteral("Under repair"));
    SetTipButtonVisible(false);
}

// Takes over once repairFiles holds the files to download again. It ends the attempt at once if
// there are none, fails it if one has no URL, and otherwise hands the whole list to the engine;
// the outcome then comes through slot_downloadFinished().
void GameRepaireDialog::slot_checkMd5Finished()
{
    if (canceled) {
        qInfo().noquote() << "[GameRepaireDialog] ignore md5 result after repair canceled";
        return;
    }
    if (repairFiles.isEmpty()) {
        qInfo().noquote() << endLogPrefix(Step::Success) << "[GameRepaireDialog] repair succeeded, no files need to download"
                          << attemptTag(attemptId);
        scheduleSuccessClose();
        showProgressText(100, QStringLiteral("100.00%"));
        return;
    }
    qInfo().noquote() << "[GameRepaireDialog]" << "checkmd5 finished" << repairFiles.size();
    // A separate pass before anything is queued: one file without a URL fails the attempt while
    // the engine still holds nothing from it.
    for (const RepaireFileInfo &file : std::as_const(repairFiles)) {
        if (file.url.isEmpty()) {
            logFailure(QStringLiteral("repair_file_url_empty"), QStringLiteral("GameRepaireDialog.slot_checkMd5Finished"),
                       {{QStringLiteral("path"), file.file_path}});
            switch2UnKnowErrorPage();
            return;
        }
    }
    // Set before the engine is started, since the cancel and close handlers stop the engine only
    // in this phase. The callbacks are likewise registered before startDownloads(), so that early
    // reports have a receiver.
    phase = Downloading;
    registerDownloadCallbacks();
    DownloadGameManager *engine = DownloadGameManager::instance();
    // The first file's host decides the setting for the whole run, so the list is expected to
    // share one kind of host. first() needs a non-empty list, which the early return above
    // ensures.
    const bool openAuth = requestSource()->IsCdnAuthHost(repairFiles.first().url);
    const QString root = installRoot();
    const std::string trace = traceId.toStdString();
    for (const RepaireFileInfo &file : std::as_const(repairFiles)) {
        // The paths passed the check at the start of the pak phase.
        const QString savePath = QDir::toNativeSeparators(SafePath::joinUnder(root, file.file_path.trimmed()));
        // A negative size becomes 0. Cast directly, -1 would turn into 18446744073709551615 bytes.
        const uint64_t size = file.size > 0 ? uint64_t(file.size) : 0;
        engine->addDownload(true, file.url.toStdString(), savePath.toStdString(), file.md5.toStdString(),
                            file.full_md5.toStdString(), size, trace);
    }
    engine->setUdid(CommonSDKTools::udid().toStdString());
    qInfo().noquote() << stepPrefix(Step::StartDownload, traceId) << "message=start repair file downloads"
                      << QStringLiteral("fileCount=%1").arg(repairFiles.size())
                      << QStringLiteral("openAuth=%1").arg(openAuth ? 1 : 0) << attemptTag(attemptId);
    if (!engine->startDownloads(openAuth, trace)) {
        // Another run holds the engine: nothing of this attempt was queued, and that run is
        // not this dialog's to stop.
        removeDownloadCallbacks();
        // Must precede the error page: showErrorPage() calls stopRepairWork(), which would stop
        // the engine, and with it the other run, if phase were still Downloading.
        phase = Idle;
        logFailure(QStringLiteral("unknown_error"), QStringLiteral("GameRepaireDialog.startDownloads"), {});
        switch2UnKnowErrorPage();
    }
}

// Earlier registrations are dropped first, so a retry does not receive each report twice. The
// returned ids are the only handle for removing the callbacks, and closeWeakCalls() in the
// destructor cuts off calls still on their way.
void GameRepaireDialog::registerDownloadCallbacks()
{
    removeDownloadCallbacks();
    DownloadGameManager *engine = DownloadGameManager::instance();
    downloadFinishedCallbackId = engine->addDownloadFinishedCallback(
        DownloadFinishedCallback(toQueuedWeak(&GameRepaireDialog::slot_downloadFinished)));
    fileFinishCallbackId = engine->addFileDownloadFinishCallback(
        FileDownloadFinishCallback(toQueuedWeak(&GameRepaireDialog::slot_downloadFileFinished)));
    progressCallbackId = engine->addDownloadProgressCallback(
        DownloadProgressCallback(toQueuedWeak(&GameRepaireDialog::slot_downloadProgress)));
}

// Runs at the end of a download, on a refused start, before a new registration and in the
// destructor. Zeroing the ids keeps a repeated call from passing an id that has already been
// removed.
void GameRepaireDialog::removeDownloadCallbacks()
{
    DownloadGameManager *engine = DownloadGameManager::instance();
    engine->removeDownloadFinishedCallback(downloadFinishedCallbackId);
    engine->removeFileDownloadFinishCallback(fileFinishCallbackId);
    engine->removeDownloadProgressCallback(progressCallbackId);
    downloadFinishedCallbackId = 0;
    fileFinishCallbackId = 0;
    progressCallbackId = 0;
}

void GameRepaireDialog::slot_downloadProgress(int64_t received, int64_t total)
{
    // No figure for a run of unknown size, and none once the player has canceled.
    if (total <= 0 || canceled)
        return;
    // The download fills the upper half of the bar: 30 of 120 bytes is 25 percent, halved to 12.5
    // and shifted to 62.5. The multiplication is done in double, so large byte counts do not
    // overflow.
    showProgress(double(received) * 100.0 / double(total) * 0.5 + 50.0);
}

// Logs one file's result and deletes the temporary file of a failed one. It changes neither phase
// nor page: whether the attempt failed is decided by slot_downloadFinished() for the run as a
// whole.
void GameRepaireDialog::slot_downloadFileFinished(const std::string &url, DownloadResult result,
                                                  const DownloadGameError &error, const CURLcode &curlCode,
                                                  const CURLMcode &multiCode, const std::string &tempPath)
{
    const bool failed = result == DownloadResult::DownloadFailed;
    qInfo().noquote() << stepPrefix(Step::DownloadFileResult, QString())
                      << QStringLiteral("result=%1").arg(failed ? QStringLiteral("failed") : QStringLiteral("succeed"))
                      << QStringLiteral("url=%1").arg(QString::fromStdString(url))
                      << QStringLiteral("downloadError=%1").arg(int(error))
                      << QStringLiteral("curlCode=%1").arg(int(curlCode))
                      << QStringLiteral("curlMultiCode=%1").arg(int(multiCode));
    const QString temp = QString::fromStdString(tempPath);
    // A successful file needs nothing more here, and a failed one may have left no temporary file,
    // which is not an error.
    if (!failed || temp.isEmpty() || !QFile::exists(temp))
        return;
    if (std::remove(tempPath.c_str()) == 0)
        qInfo().noquote() << "delete error tmp file " << temp << " succeed";
    else
        qWarning().noquote() << "delete error tmp file " << temp << " failed" << errno;
}

void GameRepaireDialog::slot_downloadFinished(bool succeed, ResultInfo info, const std::string &errorText)
{
    // The run is over whatever its result, so the registrations go before the first return, the
    // canceled one included.
    removeDownloadCallbacks();
    const QString text = QString::fromStdString(errorText);
    qInfo().noquote() << stepPrefix(Step::DownloadFinsh, QString())
                      << "[GameRepaireDialog] slot_downloadFinished, is success " << succeed << "error: " << text
                      << "is cancel: " << canceled;
    // Returns without touching phase. It stays Downloading, which the delayed stopRepairWork() of
    // the cancel handlers needs in order to delete the temporary files.
    if (canceled) {
        qInfo().noquote() << stepPrefix(Step::DownloadFinsh_AlreadyCancel, QString())
                          << "[GameRepaireDialog] ignore download result after repair canceled, return";
        return;
    }
    if (succeed) {
        qInfo().noquote() << endLogPrefix(Step::Success)
                          << "[GameRepaireDialog] slot_downloadFinished success, game repair success"
                          << attemptTag(attemptId);
        // Set before stopRepairWork() below, which then only clears repairRunning. Left at
        // Downloading, it would ask the engine to stop a run that has already finished.
        phase = Succeeded;
        scheduleSuccessClose();
        showProgressText(100, QStringLiteral("100%"));
        stopRepairWork();
        return;
    }
    // The log key and the page are chosen together and start as the unknown error, so an engine
    // error without a branch below still gets both. NetworkError, for example, gives
    // "network_error" and the network page.
    QString key = QStringLiteral("unknown_error");
    void (GameRepaireDialog::*showPage)() = &GameRepaireDialog::switch2UnKnowErrorPage;
    if (info.error == DownloadGameError::SpaceNotEnough) {
        key = QStringLiteral("disk_space_not_enough");
        showPage = &GameRepaireDialog::switch2SpaceErrorPage;
    } else if (info.error == DownloadGameError::NetworkError) {
        key = QStringLiteral("network_error");
        showPage = &GameRepaireDialog::switch2NetWorkErrorPage;
    }
    // Logged before the page is shown, so the failure line precedes the page's own line in the log
    // and takes the attempt's closing prefix.
    logFailure(key, kDownloadSource,
               {{QStringLiteral("reason"), key},
                {QStringLiteral("downloadError"), QString::number(int(info.error))},
                {QStringLiteral("error_detail"), text},
                {QStringLiteral("is canceled:"), canceled ? QStringLiteral("true") : QStringLiteral("false")}});
    (this->*showPage)();
}

// Builds the line in a fixed order: prefix, key, source, values, attempt id. Through
// endLogPrefix() it also closes the attempt, so a second failure line of the same attempt starts
// with the plain dialog tag. The critical flag changes only the log level.
void GameRepaireDialog::logFailure(const QString &key, const QString &source,
                                   const QList<std::pair<QString, QString>> &values, bool critical)
{
    // A fullwidth comma and a space stand between the fields; the attempt id at the end follows a
    // plain space.
    const QString separator = QStringLiteral("\uFF0C ");
    QString line = endLogPrefix(Step::Fail) + QStringLiteral(" error_str ") + key;
    if (!source.isEmpty())
        line += separator + QStringLiteral("source=") + source;
    for (const auto &[name, value] : values) {
        // A name that ends in its own punctuation carries it in place of "=".
        const bool punctuated = name.endsWith(QLatin1Char(':'));
        // So "is canceled:" with "false" is written as "is canceled:false", while "reason" with
        // "network_error" becomes "reason=network_error".
        line += separator + name + (punctuated ? QString() : QStringLiteral("=")) + value;
    }
    line += QLatin1Char(' ') + attemptTag(attemptId);
    if (critical)
        qCritical().noquote() << line;
    else
        qWarning().noquote() << line;
}

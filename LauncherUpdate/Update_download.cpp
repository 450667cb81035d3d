// The update order and the launcher archive's download.
#include "Update.h"

#include "UpdateEvents.h"
#include "UpdateHalt.h"
#include "UpdateOrder.h"
#include "UpdaterTools.h"
#include "download/nxsdkdownloadmanager.h"

#include "KiteTitleButton.h"
#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QProgressBar>
#include <QTimer>
#include <QtDebug>

#include <cmath>

using kite_components::KiteSmallInformationDialog;
using Step = TraceLogEnum::LauncherUpdateExeStep;

namespace {

// valueToKey returns null for a value the enum does not name, which leaves the name empty in the
// log.
QString networkErrorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString formatByteSize(qint64 bytes)
{
    // The units are powers of 1024 and are tested from the largest down, with KB as what remains:
    // 1536 gives "1.50KB" and 3145728 gives "3.00MB". Rounding happens after the unit is chosen,
    // so 1048575 reads "1024.00KB".
    if (bytes >= 1073741824)
        return QStringLiteral("%1GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
    if (bytes >= 1048576)
        return QStringLiteral("%1MB").arg(double(bytes) / 1048576.0, 0, 'f', 2);
    if (bytes < 1024)
        return QStringLiteral("%1B").arg(bytes);
    return QStringLiteral("%1KB").arg(double(bytes) / 1024.0, 0, 'f', 2);
}

QString percentText(double percent)
{
    // The 'g' format drops trailing zeros: 45.50 becomes "45.5" and 100 stays "100".
    // onTaskProgress passes values with two decimals, which fit in six digits up to 9999.99.
    return QString::number(percent, 'g', 6);
}

// Works as a chain of gates: decrypt and parse, then the version comparison, then the soundness of
// the members. Each refusal calls processFailed and returns, and only an order that passes them
// all reaches startArchiveDownload. The current version must have been set before this call,
// because an empty one makes every non-empty offer count as newer.
void Update::analysisLauncherUpdateInfo(const QString &encryptedInfo)
{
    if (encryptedInfo.isEmpty()) {
        qCritical().noquote() << "[Update]" << " analysisLauncherUpdateInfo encryptedUpdateInfo is null";
        return;
    }
    QString plainText;
    const bool decrypted = UpdateOrder::decrypt(encryptedInfo, plainText);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::CheckLauncherUpdate_AnalysisData)
                      << "start analysisLauncherUpdateInfo: ";
    UpdateOrder order;
    if (!decrypted || !UpdateOrder::parse(plainText, order)) {
        // The order's text stays out of the log: it names the archive's address and digest.
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::CheckLauncherUpdate_AnalysisData_Failed)
                             << "info is not object, info: " << ", next restart launcher";
        processFailed();
        return;
    }
    // Stored before the checks, so the member holds the offered version even when the order is
    // refused below.
    m_newVersion = order.version;
    if (m_newVersion.isEmpty())
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::CheckLauncherUpdate_AnalysisData_Failed)
                             << "curLaunchVersion or launchVersion is empty, curLaunchVersion:" << m_currentVersion
                             << ", serverLunchVersion:" << m_newVersion;
    // An offer equal to the current version, or older, ends here too.
    if (m_newVersion.isEmpty() || !isNewerVersion(m_currentVersion, m_newVersion)) {
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::CheckLauncherUpdate_NoUpdate)
                             << "no update: " << flag(false) << "curLaunchVersion: " << m_currentVersion
                             << ", serverLunchVersion : " << m_newVersion << ", next restart launcher";
        processFailed();
        return;
    }
    m_forceUpdate = order.forced;
    // Logged before the usability check, so a refused order still leaves its address and size in
    // the log. Seventeen digits keep a size such as 123456789 whole, where six would print
    // 1.23457e+08.
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::CheckLauncherUpdate_NeedUpdate) << "need update: "
                      << flag(true) << "curLaunchVersion: " << m_currentVersion << ", serverLunchVersion : "
                      << m_newVersion << ", launchDownloadUrl: " << order.downloadUrl
                      << ", launchFileSize: " << QString::number(order.fileSize, 'g', 17)
                      << ", isForceUpdateLauncher: " << flag(m_forceUpdate) << ", next download launcher file";
    // This has to come before the download, because the version becomes part of the archive's file
    // name there.
    const QString unusable = order.unusableReason();
    if (!unusable.isEmpty()) {
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::CheckLauncherUpdate_AnalysisData_Failed)
                             << "unusable update order: " << unusable << ", next restart launcher";
        processFailed();
        return;
    }
    // The digest pattern accepts both letter cases, so the value is brought to lower case here.
    // byteCount cannot be 0 at this point, as the size has just passed the same test.
    startArchiveDownload(order.downloadUrl, order.firstLastMbMd5.toLower(), order.byteCount());
}

void Update::startArchiveDownload(const QString &url, const QString &md5, qint64 size)
{
    // The manager is made once and is a child of the window. Connecting inside this block keeps a
    // second call from attaching the slots again, which would count each progress step twice.
    if (!m_downloadManager) {
        m_downloadManager = new update_download::NxSDKDownloadManager(this);
        connect(m_downloadManager, &update_download::NxSDKDownloadManager::taskFinished, this, &Update::onTaskFinished);
        connect(m_downloadManager, &update_download::NxSDKDownloadManager::taskProgress, this, &Update::onTaskProgress);
    }
    m_archivePath = QDir::toNativeSeparators(NxSDKTools::appDataTmpDir() + QStringLiteral("launcher_")
                                             + m_newVersion + QStringLiteral(".7z"));
    // Clears a file of the same name from an earlier run. A missing file only makes remove return
    // false, which is ignored.
    QFile::remove(m_archivePath);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::AddDownloadTask) << "add download task, url: " << url
                      << ", savePath: " << m_archivePath << ", bSupportResume: " << flag(false) << ", md5: " << md5
                      << ", totalBytes: " << size;
    m_downloadManager->addTask(url, m_archivePath, false, md5, size);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::StartDownload) << "start download";
    m_downloadManager->startDownload(0);
    // Keeps the user from closing the window with this button during the download; onTaskFinished
    // enables it again on failure.
    if (m_closeBtn)
        m_closeBtn->setEnabled(false);
    reportLauncherUpdateProgressDownloadStart(m_newVersion, m_forceUpdate);
    haltForTests("download");
}

void Update::onTaskProgress(const QString &url, qlonglong bytesReceived, qlonglong bytesTotal)
{
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateProgress) << "update progress, received: "
                      << bytesReceived << ", total: " << bytesTotal << ", url: " << url;
    // A total of 0 would be the divisor below. Returning here also leaves the byte counter
    // untouched.
    if (bytesTotal == 0 || !m_progressBar || !m_textLabel || !m_textDetailLabel)
        return;
    // The received bytes are added up, so each signal must carry the bytes since the one before,
    // not a running total.
    m_downloadedBytes += bytesReceived;
    m_totalBytes = bytesTotal;
    // The second factor of 100 keeps two decimals through the rounding: 1048576 of 3145728 bytes
    // gives 33.3333, then 3333 after rounding, then 33.33. The bar takes whole numbers and cuts
    // this to 33.
    const double percent = std::round(double(m_downloadedBytes) * 100.0 / double(m_totalBytes) * 100.0) / 100.0;
    m_progressBar->setValue(int(percent));
    m_textLabel->SetText(QStringLiteral("updating :%1%"), {percentText(percent)});
    m_textDetailLabel->SetText(
        QStringLiteral("(%1/%2)").arg(formatByteSize(m_downloadedBytes), formatByteSize(m_totalBytes)));
}

void Update::onTaskFinished(const QString &url, bool success, QNetworkReply::NetworkError error,
                            const QString &errorString, const QString &errorCode)
{
    const QString errorName = networkErrorName(error);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::DownloadFinished) << "download finished, url: " << url
                      << ", success: " << flag(success) << ", errorString: " << errorString
                      << ", network error: " << errorName << ", error code: " << errorCode;
    reportLauncherUpdateProgressDownloadEnd(m_newVersion, m_forceUpdate, success);
    // Sets the final display outright instead of relying on the last progress signal, whose sum
    // may stand below the total.
    if (success) {
        if (m_textLabel)
            m_textLabel->SetText(QStringLiteral("updating :%1%"), {QStringLiteral("100")});
        if (m_progressBar)
            m_progressBar->setValue(100);
        if (m_textDetailLabel)
            m_textDetailLabel->SetText(QStringLiteral("(%1/%2)").arg(formatByteSize(m_totalBytes), formatByteSize(m_totalBytes)));
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::Download_Success) << "download success, url: " << url
                          << ", success: " << flag(success) << ", errorString: " << errorString
                          << ", network error: " << errorName << ", next start extract";
        // The delay returns control to the event loop, so the full bar can be painted before
        // extraction starts. With the window as context, the call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(300, this, [this] { startExtraction(true); });
        return;
    }
    qWarning().noquote() << "[Update]" << updateStepPrefix(Step::Download_Failed) << "download failed, url: " << url
                         << ", errorString: " << errorString << ", network error: " << errorName
                         << ", error code: " << errorCode << ", next show failed dialog";
    if (m_closeBtn)
        m_closeBtn->setEnabled(true);
    showDownloadFailedDialog(errorString, errorCode);
}

void Update::showDownloadFailedDialog(const QString &errorString, const QString &errorCode)
{
    // The dialog is shown without waiting for an answer, and the update goes on from its signals.
    // It deletes itself on closing, so no pointer to it is kept.
    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("Update_onTaskFailed"), this);
    dialog->setObjectName(QStringLiteral("Update_onTaskFailed"));
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(QStringLiteral("DownloadError"));
    // Without a text from the download, a general message is used with 99 as its argument, meant
    // to read "(-99)". Otherwise the error code is the argument for the given text.
    if (errorString.isEmpty())
        dialog->SetInformationText(QStringLiteral("Download error (-%1). Please try updating again."), {QStringLiteral("99")});
    else
        dialog->SetInformationText(errorString, {errorCode});
    dialog->SetButtonYesText(QStringLiteral("Ok"));
    // With this button hidden, "Ok" and the close button remain, and both lead to processFailed.
    if (auto no = dialog->GetDefaultButtonNo())
        no->setVisible(false);
    dialog->SetCloseWhenCloseButtonClicked(true);
    // Deletion on close is deferred to the event loop, so the dialog still exists while this
    // handler runs on to processFailed.
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, this, [this, dialog] {
        dialog->close();
        processFailed();
    });
    connect(dialog, &KiteSmallInformationDialog::sCloseButtonClicked, this, [this] { processFailed(); });
    dialog->ShowToCenter(this, 0);
}

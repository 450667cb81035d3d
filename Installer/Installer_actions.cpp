// What the installer window does on the player's actions and on the unpacking's signals.
#include "Installer.h"

#include "InstallerEvents.h"
#include "dialogs/InstallPathDialog.h"
#include "dialogs/InstallPathLackSpaceDialog.h"

#include "KiteCheckSegTextButton.h"
#include "KiteTitleButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "WindowActivation.h"
#include "commontool/CommonSDKTools.h"
#include "platform/ProgramNames.h"
#include "platform/PlatformFiles.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>
#include <QThreadPool>
#include <QUrl>

using kite_components::KiteSmallBlockingInformationDialog;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteStyleManager;
using kite_components::KiteWindow;

namespace {

// Shared by the three events of the lack-of-space dialog (shown, closed by its X, confirmed), so
// that they are reported under one panel name.
const QString kLackSpacePanel = QStringLiteral("quick_installation_disk_shortage_panel");

// 0 for a full disk, 2 when 7-Zip or the archive was missing, 1 for anything else.
int extractErrorCode(const QString &message)
{
    // Tested first, so a message that mentions both a full disk and 7z.exe counts as a full disk.
    // onInstallFailed shows its own text only for 0; the codes 1 and 2 lead to the same notice.
    if (message.contains(QLatin1String("Disk full"), Qt::CaseInsensitive))
        return 0;
    if (message.contains(QLatin1String("7z.exe"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("Archive file not found"), Qt::CaseInsensitive))
        return 2;
    return 1;
}

} // namespace

void Installer::onWindowMinium()
{
    trackInstallerEvent(pageCategory(), QStringLiteral("click_small"));
    showMinimized();
}

void Installer::onWindowClose()
{
    trackInstallerEvent(pageCategory(), QStringLiteral("click_x"));
    close();
}

// Applies the language to the style, the translations and the "currentLanguage" property, then
// stores it in the uninstall entry, whose value the next start can read back.
void Installer::onLanguageIndexChanged(int index)
{
    // Covers an index of -1, which Qt's selection widgets use for no selection, as well as one
    // past the end of the list.
    if (index < 0 || index >= languageCodes.size())
        return;
    const QString code = languageCodes.at(index);
    // Sent before the property is overwritten, so the event carries both the language being left
    // and the one chosen.
    trackLanguageSwitch(pageCategory(), qApp->property("currentLanguage"), code);
    qApp->setProperty("currentLanguage", code);
    if (!code.isEmpty()) {
        KiteStyleManager *style = KiteStyleManager::Instance();
        style->SetCurrentLang(code);
        emit style->sigLanguageChanged(code);
        TranslationManager::instance()->setCurrentLanguage(code);
    }
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    // Writes only a changed value, so choosing the same language again leaves the entry untouched.
    if (entry.value(QStringLiteral("language")).toString() != code)
        entry.setValue(QStringLiteral("language"), code);
}

void Installer::onLanguageChanged(const QString &lang)
{
    applyCurrentLanguage();
    refreshAgreementText();
    applyLayoutStyle();
    applyBackground(lang);
}

// Only ticking the box is reported; clearing it sends no event.
void Installer::onAgreementToggled(bool checked)
{
    if (checked)
        trackInstallerEvent(QStringLiteral("install_panel"), QStringLiteral("click_service"));
}

void Installer::onAgreementLinkClicked(int, const QString &href)
{
    qDebug().noquote() << "[OpenUrl]" << href;
    if (href.isEmpty())
        return;
    const QUrl url(href, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // Only web addresses reach the desktop's opener. A "file:" address, or a text without a
    // scheme, is logged and dropped. The scheme was lowered above, so "HTTPS" passes too.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qWarning().noquote() << "[OpenUrl] not an http or https address, not opened:" << href;
        return;
    }
    QDesktopServices::openUrl(url);
}

// Installs to the current installPath without asking for a folder. With enough room it goes
// straight to StartInstall; otherwise it shows the lack-of-space dialog and starts nothing.
void Installer::onQuickInstallBtnClicked()
{
    trackServiceChoice(QStringLiteral("install_panel"), QStringLiteral("click_start"), QStringLiteral("auto"),
                       serviceStatus());
    const qint64 needed = requiredSpace();
    qInfo().noquote() << "install path:" << installPath;
    // The folder is made before the free space is read, so that the question is put to a path that
    // exists. A failure is not handled here: prepareInstallFolder tries again and shows the error.
    QDir().mkpath(installPath);
    const qint64 available = PlatformFiles::freeBytes(installPath);
    qInfo() << "onQuickInstallBtnClicked" << "available" << available << "requiredSpace" << needed;
    if (PlatformFiles::hasRoomFor(available, needed)) {
        StartInstall(Quick);
        return;
    }
    auto *dialog = new InstallPathLackSpaceDialog(needed, available, installPath, this);
    trackInstallerEvent(kLackSpacePanel, QStringLiteral("explore"));
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    connect(dialog, &KiteWindow::sCloseButtonClicked, this,
            [] { trackInstallerEvent(kLackSpacePanel, QStringLiteral("click_x")); });
    connect(dialog, &InstallPathLackSpaceDialog::sig_close, this, [this, dialog] { onLackSpaceDialogClosed(dialog); });
    dialog->ShowToCenter(this, 0);
}

void Installer::onLackSpaceDialogClosed(QWidget *dialog)
{
    trackInstallerEvent(kLackSpacePanel, QStringLiteral("click_confirm"));
    dialog->close();
    qInfo() << "InstallPathLackSpaceDialog close-------------";
}

// Starts no installation itself. The dialog gets the needed space and the current path, and
// onInstallPathDialogClosed takes over its choices and calls StartInstall once the player
// confirms.
void Installer::onCustomInstallBtnClicked()
{
    trackServiceChoice(QStringLiteral("install_panel"), QStringLiteral("click_start"), QStringLiteral("hand"),
                       serviceStatus());
    const qint64 needed = requiredSpace();
    trackInstallerEvent(QStringLiteral("road_panel"), QStringLiteral("explore"));
    auto *dialog = new InstallPathDialog(needed, installPath, this);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    connect(dialog, &InstallPathDialog::sig_close, this,
            [this, dialog](bool confirmed) { onInstallPathDialogClosed(dialog, confirmed); });
    dialog->ShowToCenter(this, 0);
}

void Installer::onExtractProgress(int percent, const QString &)
{
    // Phase 1 lasts from the start of the unpacking to its first finished signal. Progress that
    // arrives outside it is ignored, so it cannot move the bar of an attempt that has ended.
    if (installPhase != 1)
        return;
    // Keeps the bar and the label within range: 104 becomes 100 and -1 becomes 0.
    const int value = qBound(0, percent, 100);
    progressBar->SetValue(value);
    progressLabel->SetText(QStringLiteral("Installing:"), {QString::number(value) + QLatin1Char('%')});
}

// Ends the unpacking in the window. Success registers the installation and then removes the
// temporary folder, whose job brings up the finish page; failure turns the message into a code for
// onInstallFailed.
void Installer::onExtractFinished(bool success, const QString &message)
{
    if (installPhase != 1)
        return;
    // Cleared before anything else, so a second finished signal, for instance one caused by the
    // cancel in onInstallFailed, is dropped by the check above and cannot complete or roll back
    // twice.
    installPhase = 0;
    trackInstallEnd(success ? QStringLiteral("success") : QStringLiteral("fail"), message);
    if (success) {
        // The uninstall entry, the links and the auto-start value are written here before the
        // finish page can appear, so the player cannot start the launcher from that page too
        // early.
        completeInstall();
        startTempFolderRemoval();
        return;
    }
    qCritical().noquote() << " extract failed msg " << message;
    trackInstallerEvent(QStringLiteral("install_over_panel"), QStringLiteral("explore"));
    onInstallFailed(extractErrorCode(message));
}

// Starts the launcher's stub detached, with the install folder as working folder, so it lives on
// after the installer. The window closes in both cases; on failure only after the error dialog has
// been answered.
void Installer::onFinishBtnClicked()
{
    trackInstallerEvent(QStringLiteral("install_over_panel"), QStringLiteral("click_start"));
    const QString exe = QDir::toNativeSeparators(installPath + QLatin1Char('/') + QLatin1String(programs::kLauncherStart));
    const QString folder = QFileInfo(exe).absolutePath();
    QProcess process;
    process.setProgram(exe);
    process.setWorkingDirectory(folder);
    if (process.startDetached()) {
        close();
        return;
    }
    // Logs whether the file exists, which tells a missing stub from one that is there but could
    // not be started.
    qWarning().noquote() << "onFinishBtnClicked Start Launcher failed, path is : exePathW " << exe
                         << "exePath: " << exe << "file is exist:" << QFileInfo::exists(exe)
                         << "error: " << process.errorString();
    showStartFailedDialog();
    close();
}

void Installer::showStartFailedDialog()
{
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("Installer"), this);
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    dialog.SetTitleText(QStringLiteral("Error"));
    dialog.SetInformationText(QStringLiteral("Start Launcher failed!"));
    dialog.SetDialogDeafultButtonVisible(true);
    dialog.SetButtonOkText(QStringLiteral("Ok"));
    dialog.SetButtonCancelVisible(false);
    dialog.SetButtonOkVisible(true);
    dialog.SetCloseWhenCloseButtonClicked(true);
    // exec returns only when the dialog is closed, so it can live on the stack and
    // onFinishBtnClicked closes the window after it.
    dialog.exec();
}

// Brings the window to the front and shows the tip. makeInstallerWindow hands this method to the
// local server as its callback, so it can run at any point of an installation.
void Installer::showRunningTip()
{
    showNormal();
    raise();
    activateWindow();
    kite_components::bringWindowToFront(this);
    // With a tip already open, a repeated request only raises the window, so tips do not pile up.
    if (tipDialog)
        return;
    auto *tip = new KiteSmallInformationDialog(QStringLiteral("InstallCallInstallDialog"), this);
    tip->setObjectName(QStringLiteral("InstallCallInstallDialog"));
    tipDialog = tip;
    tip->SetParentWindowMaskAutoShowOrHide(true, false);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->SetTitleText(QStringLiteral("Tip"));
    tip->SetInformationText(QStringLiteral("The installer is running, and uninstallation is blocked. Please complete "
                                           "or close the installer before trying again."));
    tip->SetButtonYesText(QStringLiteral("Ok"));
    // The button pointer is checked before use; hiding it leaves the tip with its Ok button alone.
    if (auto no = tip->GetDefaultButtonNo())
        no->setVisible(false);
    tip->SetCloseWhenCloseButtonClicked(true);
    // tipDialog, a QPointer, forgets the tip by itself when it is destroyed.
    connect(tip, &KiteSmallInformationDialog::sButtonYesClicked, this, [this, tip] {
        tip->close();
        // WA_DeleteOnClose deletes the tip later, from the event loop, so the QPointer would still
        // point at the closing tip for a moment. Clearing it at once lets a request arriving in
        // between open a new tip.
        tipDialog = nullptr;
    });
    tip->showNormal();
    tip->raise();
    tip->activateWindow();
    tip->ShowToCenter(this, 0);
    kite_components::bringWindowToFront(tip);
}

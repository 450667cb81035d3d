// The installation's road through the window: the start and its checks, the stop of running
// launchers, the unpacking of the carried archive, its failure and rollback, and the finish.
#include "Installer.h"

#include "InstallerPaths.h"

#include "InstallerAgreement.h"
#include "InstallerEvents.h"
#include "LauncherConstants.h"
#include "dialogs/InstallPathDialog.h"
#include "payload/LauncherPayload.h"
#include "payload/PayloadSize.h"

#include "KiteCheckSegTextButton.h"
#include "KiteTitleButton.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/SafeRemoval.h"
#include "sevenzip/ExtractorRunner.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVersionNumber>
#include <QtConcurrent>

using kite_components::KiteSmallBlockingInformationDialog;

namespace {

// These two names are joined to the temporary folder both when the files are written and when
// rollbackInstall deletes them, so both sides must use the same constants.
const QString kArchiveName = QStringLiteral("data.7z");
const QString kSevenZipName = QStringLiteral("7zz");

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Gives the same words that the two install buttons report, "auto" for Quick and "hand" for
// Custom, so that the events of one installation agree.
QString methodType(Installer::InstallMethod method)
{
    return method == Installer::Quick ? QStringLiteral("auto") : QStringLiteral("hand");
}

QString global(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// A blocking notice of the window with an OK button only.
int showErrorNotice(QWidget *window, const QString &key)
{
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("Installer"), window);
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    dialog.SetTitleText(QStringLiteral("Error"));
    dialog.SetInformationText(key);
    dialog.SetDialogDeafultButtonVisible(true);
    dialog.SetButtonOkText(QStringLiteral("Ok"));
    dialog.SetButtonCancelVisible(false);
    dialog.SetButtonOkVisible(true);
    dialog.SetCloseWhenCloseButtonClicked(true);
    return dialog.exec();
}

} // namespace

// Runs on a pool thread, so that stopping processes does not freeze the window. It is static and
// works on copies of the paths made when the job was started, not on the window's members.
void Installer::stopRunningLaunchers(const QString &installPath, const QString &registeredLocation,
                                     const QString &registeredVersion, const QString &archivePath,
                                     const QString &tempPath, Installer *window)
{
    if (!installPath.isEmpty()) {
        const QString launcher = QLatin1String(programs::kLauncher);
        // Nothing registered names no folder, and stops nothing.
        if (!registeredLocation.isEmpty() && !registeredVersion.isEmpty())
            CommonSDKTools::killProcessByNameThorough(launcher,
                                                      registeredLocation + QLatin1Char('/') + registeredVersion);
        // The new version's folder is covered as well: it can already exist when the same version
        // is installed again, or hold a running launcher that the entry does not name.
        CommonSDKTools::killProcessByNameThorough(launcher, joinedPath(installPath, veldmark::launcherVersion()));
    }
    // Posted to the window's thread, because unpackLauncherArchive changes members and may show a
    // dialog. It comes last, so the unpacking begins only after the launchers were dealt with. An
    // empty installPath skips the stopping but not this step.
    QMetaObject::invokeMethod(
        window, [window, archivePath, tempPath] { window->unpackLauncherArchive(archivePath, tempPath); },
        Qt::QueuedConnection);
}

// Runs the checks in order (agreement, installed version, folder) and then hands over to a pool
// job; the unpacking starts later through the event loop. Both install buttons end up here, and so
// does askForAgreement after a consent.
void Installer::StartInstall(InstallMethod method)
{
    // Disabled for the whole attempt. A path that gives up without closing the window has to
    // enable it again, as askForAgreement, prepareInstallFolder and onInstallFailed do; after a
    // success showFinishPage does it.
    closeButton->setEnabled(false);
    if (agreementCheck && !agreementCheck->isChecked()) {
        askForAgreement(method);
        return;
    }
    if (!checkEnviroment()) {
        close();
        return;
    }
    // Sent after checkEnviroment, which fills trackedInstalledVersion.
    trackInstallStart(QStringLiteral("install_progress"), QStringLiteral("install_start"), trackedInstalledVersion,
                      methodType(method), onOff(desktopShortcut), onOff(autoStart));
    if (!prepareInstallFolder())
        return;
    // Stays 0 while launchers are being stopped; unpackLauncherArchive sets it to 1 when the
    // extractor starts.
    installPhase = 0;
    const QString temp = installerTempFolder();
    const QString archive = joinedPath(temp, kArchiveName);
    pageStack->setCurrentWidget(progressPage);
    // Paints the progress page at once instead of waiting for the next pass of the event loop.
    repaint();
    // Started after prepareInstallFolder, which may have changed installPath; the job gets the
    // final value.
    poolJob = QtConcurrent::run(QThreadPool::globalInstance(), &Installer::stopRunningLaunchers, installPath, registeredLocation,
                                registeredVersion, archive, temp, this);
}

// Asks for consent in a blocking dialog with links to the terms and the privacy policy. Result 1
// is consent and restarts the installation, 0 is reported as "click_later", and any other result
// as "click_x".
void Installer::askForAgreement(InstallMethod method)
{
    trackInstallerEvent(QStringLiteral("service_panel"), QStringLiteral("explore"));
    const QString language = qApp->property("currentLanguage").toString();
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("Installer"), this);
    dialog.SetTitleText(QStringLiteral("Tip"));
    dialog.SetContextMenuDisabled(true);
    const QString white = QStringLiteral("#ffffff");
    const QString gold = QStringLiteral("#FED171");
    dialog.InsertInformationText(global(QStringLiteral("To protect your rights, it is necessary to first consult")),
                                 white);
    dialog.InsertInformationAnchor(global(QStringLiteral("Terms of Service")), termsOfServiceUrl(language), gold, false);
    dialog.InsertInformationText(global(QStringLiteral("and")), white);
    dialog.InsertInformationAnchor(global(QStringLiteral("[Privacy Policy]")), privacyPolicyUrl(language), gold, false);
    // Only the Japanese text has a closing part after the second link.
    if (language == QLatin1String("ja_JP"))
        dialog.InsertInformationText(global(QStringLiteral("Please confirm beforehand.")), white);
    dialog.SetDialogDeafultButtonVisible(true);
    dialog.SetButtonOkText(QStringLiteral("Ok"));
    dialog.SetButtonCancelText(QStringLiteral("Cancel"));
    dialog.SetCloseWhenCloseButtonClicked(true);
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    const int result = dialog.exec();
    if (result == 1) {
        // Must be set before StartInstall is called again, since StartInstall tests this box and
        // would otherwise open the same dialog once more.
        agreementCheck->setChecked(true);
        agreementCheck->update();
        trackServiceChoice(QStringLiteral("service_panel"), QStringLiteral("click_start"), methodType(method),
                           onOff(agreementCheck->isChecked()));
        StartInstall(method);
        return;
    }
    trackInstallerEvent(QStringLiteral("service_panel"),
                        result == 0 ? QStringLiteral("click_later") : QStringLiteral("click_x"));
    closeButton->setEnabled(true);
}

// Reads the registered installation into the members that the later steps use, and asks before the
// same or an older version is installed over it. False means the player declined and the window is
// closing.
bool Installer::checkEnviroment()
{
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    registeredLocation = entry.value(QStringLiteral("InstallLocation")).toString();
    registeredVersion = entry.value(QStringLiteral("DisplayVersion")).toString();
    trackedInstalledVersion = registeredVersion;
    if (registeredLocation.isEmpty() || registeredVersion.isEmpty())
        return true;
    // Compared as numbers, segment by segment: 1.9.0 is below 1.10.0, although as text it would
    // sort after it. A version that cannot be read becomes an empty number, which is lower than a
    // real version and so passes without a question.
    const QVersionNumber installed = QVersionNumber::fromString(registeredVersion);
    const QVersionNumber current = QVersionNumber::fromString(veldmark::launcherVersion());
    if (installed < current)
        return true;
    qWarning().noquote() << "checkEnviroment installedVersionNum " << installed.toString() << " curVersionNum "
                         << current.toString();
    const QString panel = QStringLiteral("install_progress_check_panel");
    trackInstallerEventWithVersion(panel, QStringLiteral("explore"), trackedInstalledVersion);
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("Installer"), this);
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    dialog.SetTitleText(QStringLiteral("Tip"));
    dialog.SetInformationText(
        QStringLiteral("You have already installed the same or higher version, please do not install it again!"));
    dialog.SetDialogDeafultButtonVisible(true);
    dialog.SetButtonOkText(QStringLiteral("Continue Install"));
    dialog.SetButtonCancelText(QStringLiteral("Cancel Install"));
    dialog.SetCloseWhenCloseButtonClicked(true);
    const int result = dialog.exec();
    if (result == 1) {
        trackInstallerEvent(panel, QStringLiteral("click_start"));
        return true;
    }
    trackInstallerEvent(panel, result == 0 ? QStringLiteral("click_cancel") : QStringLiteral("click_x"));
    close();
    return false;
}

// Settles the final installPath and makes sure that the folder exists. On failure the page has not
// been changed yet, so with the close button enabled again the player can choose another folder or
// leave.
bool Installer::prepareInstallFolder()
{
    const QDir folder(installPath);
    // Installing into the root itself would scatter files there, so "/" becomes "/" followed by
    // the application id. The changed path stays in installPath for all later steps.
    if (folder.isRoot())
        installPath = folder.filePath(QLatin1String(launcher::kApplicationId));
    if (QFileInfo(installPath).isDir() || QDir().mkpath(installPath))
        return true;
    qCritical().noquote() << "installPath no exist" << installPath;
    showErrorNotice(this, QStringLiteral("Create install dir failed"));
    closeButton->setEnabled(true);
    return false;
}

// Writes the carried archive and the 7-Zip program to the temporary folder, then starts the
// unpacking into installPath. It returns without waiting; onExtractProgress and onExtractFinished
// carry on from the extractor's signals.
void Installer::unpackLauncherArchive(const QString &archivePath, const QString &tempPath)
{
    // Recorded before anything is unpacked, because afterwards the folder would exist in either
    // case. rollbackInstall deletes the version folder only when this is true.
    versionFolderCreated = !QFileInfo::exists(joinedPath(installPath, veldmark::launcherVersion()));
    const QString sevenZip = joinedPath(tempPath, kSevenZipName);
    // The second file is written only if the first succeeded. On failure installPhase is still 0,
    // and rollbackInstall removes whatever was already written.
    if (!extractInstaller(LauncherPayload::kArchive, archivePath)
        || !extractInstaller(LauncherPayload::kSevenZip, sevenZip)) {
        onInstallFailed(2);
        return;
    }
    createExtractor();
    extractor->set7zExePath(sevenZip);
    // Set before extract is called, so that even a signal sent immediately passes the phase checks
    // of the two slots.
    installPhase = 1;
    extractor->extract(archivePath, QDir::toNativeSeparators(installPath), QString());
}

bool Installer::extractInstaller(quint32 id, const QString &target)
{
    // The 7-Zip program needs the owner's execute right to be started; the archive is only read.
    // Neither file is open to other users.
    const unsigned mode = id == LauncherPayload::kSevenZip ? 0700 : 0600;
    QString error;
    const LauncherPayload::Status status = LauncherPayload::extract(carriedPayloadFile(), id, target, mode, &error);
    // Each failure gets its own log text, but the caller sees only false and shows the same notice
    // for all of them.
    switch (status) {
    case LauncherPayload::Status::Ok:
        return true;
    case LauncherPayload::Status::NotFound:
        qCritical().noquote() << " extractInstaller index " << id << " find resource failed " << error;
        break;
    case LauncherPayload::Status::Unreadable:
        qCritical().noquote() << " load index " << id << " resource failed " << error;
        break;
    case LauncherPayload::Status::ShortRead:
        qCritical().noquote() << " lock index " << id << " resource failed " << error;
        break;
    case LauncherPayload::Status::TargetFailed:
        qCritical().noquote() << " open index " << id << " resource failed " << error;
        break;
    }
    return false;
}

void Installer::createExtractor()
{
    // A second attempt after a failure uses the same extractor. Connecting again would deliver
    // each signal twice.
    if (extractor)
        return;
    extractor = new ExtractorRunner();
    connect(extractor, &ExtractorRunner::finished, this, &Installer::onExtractFinished);
    connect(extractor, &ExtractorRunner::progress, this, &Installer::onExtractProgress);
}

void Installer::onInstallPathDialogClosed(InstallPathDialog *dialog, bool confirmed)
{
    // All choices are read before the dialog is closed, so nothing below depends on the dialog
    // still existing.
    const bool warningShown = dialog->spaceWarningShown();
    const bool blocked = dialog->continueBlocked();
    const QString chosen = QDir::toNativeSeparators(dialog->selectedPath());
    const bool shortcut = dialog->desktopShortcutChecked();
    const bool startAtLogin = dialog->autoStartChecked();
    dialog->close();
    qInfo() << "InstallPathDialog close-------------";
    if (!confirmed) {
        trackInstallerEventWithStatus(QStringLiteral("road_panel"), QStringLiteral("click_x"),
                                      warningShown ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    // With a blocked path the earlier installPath stays, while the two check boxes are taken over
    // in either case.
    if (!blocked)
        installPath = chosen;
    desktopShortcut = shortcut;
    autoStart = startAtLogin;
    trackPathChoice(QStringLiteral("road_panel"), QStringLiteral("click_start"), QStringLiteral("hand"),
                    onOff(autoStart), onOff(desktopShortcut));
    StartInstall(Custom);
}

// The common end of a failed attempt, whether the carried files could not be written or the
// unpacking failed. It stops the extractor, tells the player, rolls back and returns to the
// install page, from where a new attempt can start.
void Installer::onInstallFailed(int code)
{
    if (extractor)
        extractor->cancel();
    // Blocks until the notice is answered, so the rollback starts only after that.
    showErrorNotice(this, code == 0 ? QStringLiteral("Insufficient space, please choose again")
                                    : QStringLiteral("File extraction failed, please reinstall."));
    rollbackInstall();
    pageStack->setCurrentWidget(installPage);
    closeButton->setEnabled(true);
}

void Installer::rollbackInstall()
{
    const QString versionFolder = joinedPath(installPath, veldmark::launcherVersion());
    // Only a folder this attempt made goes: an existing installation of the same version
    // keeps its folder and its settings.
    if (versionFolderCreated && QFileInfo::exists(versionFolder)) {
        // Launchers running from the folder are stopped first, so that they do not keep using or
        // writing files while it is removed.
        CommonSDKTools::killProcessByNameThorough(QLatin1String(programs::kLauncher), versionFolder);
        SafeRemoval::removeFolder(versionFolder, true, false);
    }
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    // Without both values no earlier installation is registered, so the stub and the uninstaller
    // are taken as this attempt's and removed. With both present they may belong to the registered
    // installation and stay. A failed attempt has not written the entry itself, as
    // registerUninstaller runs only after a successful unpacking.
    if (entry.value(QStringLiteral("InstallLocation")).toString().isEmpty()
        || entry.value(QStringLiteral("DisplayVersion")).toString().isEmpty()) {
        QFile::remove(joinedPath(installPath, QLatin1String(programs::kLauncherStart)));
        QFile::remove(joinedPath(installPath, QLatin1String(programs::kUninstaller)));
        const QDir root(installPath);
        // Hidden and system entries count as content, so a folder holding only a dot file is kept.
        // rmdir itself also removes nothing but an empty folder.
        if (root.exists() && root.isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            QDir().rmdir(installPath);
    }
    const QString temp = installerTempFolder();
    // Only the two unpacked helpers go; the temporary folder stays, and the next attempt writes
    // both files again.
    QFile::remove(joinedPath(temp, kArchiveName));
    QFile::remove(joinedPath(temp, kSevenZipName));
}

// Deletes on a pool thread so the window stays responsive. deleteTempFolder posts showFinishPage
// back to the window's thread whether or not the removal worked, so a leftover folder does not
// hold up the finish. The job uses this, so the window must outlive it.
void Installer::startTempFolderRemoval()
{
    poolJob = QtConcurrent::run(QThreadPool::globalInstance(), [this] { deleteTempFolder(); });
}

void Installer::showFinishPage()
{
    trackInstallerEvent(QStringLiteral("install_over_panel"), QStringLiteral("explore"));
    pageStack->setCurrentWidget(finishPage);
    // Enables the button that StartInstall disabled, now that registration and clean-up are over.
    closeButton->setEnabled(true);
}

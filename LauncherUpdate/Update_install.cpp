// Unpacking the downloaded archive beside the install and switching the install root over to the
// new version.
#include "Update.h"

#include "StagedInstall.h"
#include "UpdateEvents.h"
#include "UpdateHalt.h"
#include "UpdaterTools.h"

#include "KiteTitleButton.h"
#include "KiteLabel.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Report/AppLifecycleReports.h"
#include "commontool/CommonSDKTools.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/SafeRemoval.h"
#include "sevenzip/ExtractorRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStorageInfo>
#include <QtDebug>

using kite_components::KiteSmallBlockingInformationDialog;
using Step = TraceLogEnum::LauncherUpdateExeStep;

namespace {

// Reported by completeInstallation after its attempt to remove the archive, whether or not that
// removal worked.
constexpr int kLoadStepUpdated = 60;

// Joins with one slash, then converts to the platform's separators: "/opt/app" and "1.2.0" give
// "/opt/app/1.2.0". An empty name is not caught and yields the folder itself with a trailing
// slash.
QString inFolder(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

// The dialog deletes itself when it closes, so callers finish setting it up before exec() and
// leave the pointer alone afterwards. The information text is left to the caller.
KiteSmallBlockingInformationDialog *makeBlockingNotice(QWidget *parent, const QString &name, const QString &title)
{
    auto *dialog = new KiteSmallBlockingInformationDialog(name, parent);
    dialog->setObjectName(name);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(title);
    dialog->SetButtonYesText(QStringLiteral("Ok"));
    dialog->SetCloseWhenCloseButtonClicked(true);
    QObject::connect(dialog, &KiteSmallBlockingInformationDialog::sButtonYesClicked, dialog, &QWidget::close);
    return dialog;
}

} // namespace

// The updater runs from the folder of the version being replaced, so its own program folder is the
// old one.
QString Update::oldFolder() const
{
    return QDir::toNativeSeparators(PlatformPaths::programDir());
}

// The parent of the program folder, worked out from the path text: "/opt/app/1.0.0" gives
// "/opt/app". A trailing slash on the program folder would yield that folder itself, not its
// parent.
QString Update::installRoot() const
{
    return QFileInfo(PlatformPaths::programDir()).absolutePath();
}

// Each version lives in a folder of the root named after it, so m_newVersion has to be set before
// this is asked for.
QString Update::newFolder() const
{
    return inFolder(installRoot(), m_newVersion);
}

// Prepares the staging folder and starts the unpacking, then returns; the rest of the installation
// runs from onExtractZipFinished when the extractor signals its end. downloadSucceeded goes no
// further than the report.
void Update::startExtraction(bool downloadSucceeded)
{
    const QString launcher = QLatin1String(programs::kLauncher);
    // Launchers from both folders are stopped first: the settings and event cache of the old
    // folder are copied later, and the switch puts the new folder in place.
    CommonSDKTools::killProcessByNameThorough(launcher, oldFolder());
    CommonSDKTools::killProcessByNameThorough(launcher, newFolder());
    // The extractor is made once and kept. Connecting inside this block matters: a second call
    // that connected again would run every slot twice per signal.
    if (!m_extractor) {
        m_extractor = new ExtractorRunner;
        // The 7-Zip program is chosen in order: the one set in m_sevenZipProgram, then a "7zz"
        // file next to the updater. With neither, no path is set and ExtractorRunner keeps its own
        // choice.
        const QString beside = inFolder(oldFolder(), QStringLiteral("7zz"));
        if (!m_sevenZipProgram.isEmpty())
            m_extractor->set7zExePath(m_sevenZipProgram);
        else if (QFileInfo(beside).isFile())
            m_extractor->set7zExePath(beside);
        connect(m_extractor, &ExtractorRunner::progress, this, &Update::showExtractProgress);
        connect(m_extractor, &ExtractorRunner::finished, this, &Update::onExtractZipFinished);
    }
    hideDetailLabel();
    if (m_progressBar)
        m_progressBar->setValue(0);
    if (m_textLabel)
        m_textLabel->SetText(QStringLiteral("extracting :%1%"), {QStringLiteral("0")});
    // The archive never unpacks over the live tree: a failure or a kill half-way would leave the
    // stub starting a version that is only partly there.
    const StagedInstall staged = staging();
    QString error;
    // Nothing has been unpacked at this point, so the old version is intact. The error dialog
    // blocks until it is dismissed, and then processFailed starts the old launcher again.
    if (!staged.prepare(&error)) {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::Extract_Failed) << "extract failed, msg: " << error;
        showExtractErrorDialog(error);
        processFailed();
        return;
    }
    // Marks that a staging folder is in use, before the first file is written to it;
    // discardStaging clears the mark.
    m_staged = true;
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::ExtractStart) << "extract start, targetDir: "
                      << QDir::toNativeSeparators(staged.stagingFolder()) << ", zipPath: " << m_archivePath;
    m_extractor->extract(m_archivePath, staged.stagingFolder(), m_traceId);
    reportLauncherUpdateProgressUnzipStart(m_newVersion, m_forceUpdate, downloadSucceeded);
}

void Update::showExtractProgress(int percent, const QString &file)
{
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::ExtractProgress) << "extract progress, percent: "
                      << percent << ", file: " << file;
    haltForTests("unpack");
    // A percentage above 100 is logged but not shown, so the bar and the label keep their last
    // value: 100 is displayed, 101 is dropped.
    if (percent > 100)
        return;
    if (m_progressBar && m_textLabel) {
        m_progressBar->setValue(percent);
        m_textLabel->SetText(QStringLiteral("extracting :%1%"), {percentText(percent)});
    }
}

// Decides the outcome of the update: check the staged tree, carry the user's data into it, switch
// the root, then finish. Up to the switch a failure goes through failInstallation and back to the
// old launcher; after it, problems change the reported code and nothing is undone.
void Update::onExtractZipFinished(bool successful, const QString &error)
{
    reportLauncherUpdateProgressUnzipEnd(m_newVersion, m_forceUpdate, successful);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::ExtractFinished) << "extract finished, result:"
                      << (successful ? "true" : "false") << ", error: " << error;
    if (m_closeBtn)
        m_closeBtn->setEnabled(true);
    // The extractor's word is not enough: the staged tree must also pass isComplete, which can put
    // its own reason in place of the extractor's message. The copy is needed because error is
    // const.
    QString failure = error;
    if (successful && !staging().isComplete(&failure))
        successful = false;
    if (!successful) {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::Extract_Failed) << "extract failed, msg: " << failure;
        failInstallation(failure);
        return;
    }
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::Extract_Success) << "extract success, next step update config";
    // A failed copy does not stop the update. It is remembered in code and ends up in the final
    // report.
    QString code = carryOver();
    // The reason was already logged by switchToNewVersion, so the empty string makes the dialog
    // fall back to its general text.
    if (!switchToNewVersion()) {
        failInstallation(QString());
        return;
    }
    bool done = false;
    code = completeInstallation(code, done);
    // The report carries "99" when the archive was removed and the stub started; otherwise that
    // field is empty, and code tells which step went wrong.
    reportLauncherUpdateProgressUpdateEnd(m_newVersion, m_forceUpdate, code, done,
                                          done ? QStringLiteral("99") : QString());
    if (m_tipDialog)
        m_tipDialog->close();
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateSuccess) << " update launcher success, version: "
                      << m_currentVersion << " to " << m_newVersion;
    // The old folder still exists here. Its removal is left to deleteOldData, which shutDown calls
    // after the event tracker and the log upload are done.
    close();
}

// Built afresh on each call from the root and m_newVersion. The steps work on the same staging
// folder because neither changes between prepare and the switch.
StagedInstall Update::staging() const
{
    return StagedInstall(installRoot(), m_newVersion);
}

// Can be called when nothing was staged: an empty version or an absent folder ends it quietly. A
// folder that cannot be removed is only logged; recoverInterruptedUpdate looks for leftovers at
// the next start.
void Update::discardStaging()
{
    m_staged = false;
    const StagedInstall staged = staging();
    if (m_newVersion.isEmpty() || !QFileInfo::exists(staged.stagingFolder()))
        return;
    if (!staged.discard())
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::Extract_Failed)
                             << "staging folder not removed:" << staged.stagingFolder();
}

// The old version stays as it was: nothing of the new one has reached the root.
void Update::failInstallation(const QString &error)
{
    // The staging folder goes first because the dialog blocks: if the updater were killed while it
    // is open, no half-finished tree would be left. The old launcher starts after the dialog is
    // dismissed.
    discardStaging();
    showExtractErrorDialog(error);
    processFailed();
}

// The settings and the event cache go into the staged version folder, so that the new version
// has them from the moment the stub starts it.
QString Update::carryOver()
{
    // The report code: "0" nothing failed, "4" settings not copied, "5" event cache not copied,
    // "1" archive not removed, "2" stub not started. The last two, set in completeInstallation,
    // overwrite earlier ones, so "4" followed by a failed start is reported as "2".
    QString code = QStringLiteral("0");
    const QString target = staging().stagedVersionFolder();
    const QString settings = inFolder(oldFolder(), QStringLiteral("app.conf.dat"));
    const QString newSettings = inFolder(target, QStringLiteral("app.conf.dat"));
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig) << " update config, confPath:" << settings
                      << ", targetConfPath:" << newSettings;
    // A function set in m_fileOps replaces the standard copy; the archive removal and the cache
    // copy choose theirs in the same way.
    const auto copySettings = m_fileOps.copySettings ? m_fileOps.copySettings : NxSDKTools::copyAppConfDat;
    if (copySettings(settings, newSettings)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyAppConfDatToPath_Success)
                          << "copy app.conf.dat success" << settings << "->" << newSettings;
    } else {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyAppConfDatToPath_Failed)
                              << "copy app.conf.dat failed" << settings << "->" << newSettings;
        code = QStringLiteral("4");
    }
    return copyEventCache(target, code);
}

// The staged tree, synced, goes into place: version folder, uninstaller, stub. False (with the
// root as it was) when a step fails.
bool Update::switchToNewVersion()
{
    StagedInstall staged = staging();
    QString error;
    // The switch is given the bare folder name, not the path: "/opt/app/1.0.0" becomes "1.0.0".
    const QString oldName = QFileInfo(PlatformPaths::programDir()).fileName();
    // The switch takes the new version's place in the root: never the folder this updater runs from.
    if (QDir::cleanPath(newFolder()) == QDir::cleanPath(QFileInfo(PlatformPaths::programDir()).absoluteFilePath()))
        error = QStringLiteral("the new version's folder is the running one: ") + newFolder();
    else if (staged.sync(&error) && staged.switchOver(oldName, &error)) {
        // The staging folder, its marker saying the stub is switched, stays until the updater
        // ends: a kill before then is completed by the next start (the registry's version, the
        // old folder).
        m_staged = true;
        return true;
    }
    qCritical().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_Failed)
                          << "switch to the new version failed:" << error;
    return false;
}

// Runs after the switch, so the new version is already in place and no failure here returns to the
// old one. done ends up true only if the archive was removed and the stub started; code comes back
// unchanged if both worked.
QString Update::completeInstallation(QString code, bool &done)
{
    // Written after the switch, so that a failed switch leaves the registry naming the old
    // version.
    CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("DisplayVersion"), m_newVersion);
    const auto removeFile = m_fileOps.removeFile ? m_fileOps.removeFile
                                                 : [](const QString &path) { return QFile::remove(path); };
    done = removeFile(m_archivePath);
    if (!done) {
        code = QStringLiteral("1");
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_Failed)
                             << "remove launcher zip file failed:" << m_archivePath;
    }
    reportAppLifecycleLoadStep(kLoadStepUpdated);
    fixTaskbarShortcut(inFolder(oldFolder(), QLatin1String(programs::kLauncher)),
                       inFolder(newFolder(), QLatin1String(programs::kLauncher)));
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_Success)
                      << " update config success, next restart launcher";

    // The stub's new launcher would find the update server still listening and hand over to it.
    closeUpdateServer();
    // The stub in the install root is started, not the launcher inside the version folder, because
    // the switch has just pointed the stub at the new version.
    const QString stub = inFolder(installRoot(), QLatin1String(programs::kLauncherStart));
    if (NxSDKTools::executeProcess(stub, {}, false)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher_Success)
                          << " restart launcher success, next delete old data";
    } else {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher_Failed) << "open launcher failed:" << stub;
        // Blocks until the user dismisses it. done is then reset, even if the archive was removed.
        showOpenLauncherFailedDialog();
        code = QStringLiteral("2");
        done = false;
    }
    // Only records whether the old folder may go; the updater is still running from it. This is
    // decided whether or not the stub started.
    m_oldDataArmed = oldFolderRemovable();
    return code;
}

// Copies the database and its log, and returns the code to report: the one passed in, unless the
// copy fails and no earlier failure is recorded.
QString Update::copyEventCache(const QString &targetFolder, const QString &code)
{
    const QString cache = inFolder(oldFolder(), QStringLiteral("event_cache.db"));
    const QString newCache = inFolder(targetFolder, QStringLiteral("event_cache.db"));
    // A missing cache leaves the code as it was, although the line is logged under the failed
    // step: there is nothing to carry over.
    if (!QFileInfo::exists(cache)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyCacheDb_Failed)
                          << "copy event_cache.db failed, file not exists" << cache << "->" << newCache;
        return code;
    }
    const auto copy = m_fileOps.copyCache ? m_fileOps.copyCache : NxSDKTools::copyFileAtomically;
    // A killed launcher leaves its newest rows in the write-ahead log, which travels along.
    const QString wal = cache + QStringLiteral("-wal");
    // The database goes first, and the log follows only if that worked. A missing log is fine, but
    // one that exists and cannot be copied makes the whole copy count as failed.
    bool copied = copy(cache, newCache);
    if (copied && QFileInfo::exists(wal))
        copied = copy(wal, newCache + QStringLiteral("-wal"));
    if (copied) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyCacheDb_Success)
                          << "copy event_cache.db success" << cache << "->" << newCache;
        return code;
    }
    qWarning().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyCacheDb_Failed)
                         << "copy event_cache.db failed" << cache << "->" << newCache;
    // An earlier failure takes precedence: "0" becomes "5", while "4" from the settings stays "4".
    return code == QLatin1String("0") ? QStringLiteral("5") : code;
}

// Picks the text by looking for "Disk full" in the error, case-sensitively; anything else,
// including an empty error, gets the general message. The drive named is the root path of the
// volume holding the program folder.
void Update::showExtractErrorDialog(const QString &error)
{
    KiteSmallBlockingInformationDialog *dialog =
        makeBlockingNotice(this, QStringLiteral("LauncherUpdate_ExtractError"), QStringLiteral("Error"));
    if (error.contains(QLatin1String("Disk full")))
        dialog->SetInformationText(QStringLiteral("Insufficient space on drive %1, please clean up disk space and update"),
                                   {QStorageInfo(PlatformPaths::programDir()).rootPath()});
    else
        dialog->SetInformationText(QStringLiteral("File extraction failed, please reinstall."));
    dialog->SetDialogDeafultButtonVisible(true);
    dialog->SetButtonCancelVisible(false);
    dialog->SetButtonOkVisible(true);
    dialog->exec();
}

// Unlike showProcessFailedDialog, this does not close the updater's window; onExtractZipFinished
// does that once the dialog has returned and the report is sent.
void Update::showOpenLauncherFailedDialog()
{
    KiteSmallBlockingInformationDialog *dialog =
        makeBlockingNotice(this, QStringLiteral("Update"), QStringLiteral("Open error"));
    dialog->SetInformationText(QStringLiteral("open launcher failed!"));
    dialog->exec();
}

// Settles what earlier, interrupted updates left in the install root. It runs before any window
// exists and uses no member of one, only the program folder and what StagedInstall::recover finds.
void Update::recoverInterruptedUpdate()
{
    const QString root = QFileInfo(PlatformPaths::programDir()).absolutePath();
    const QString ownFolder = QFileInfo(PlatformPaths::programDir()).fileName();
    for (const StagedInstall::Recovery &found : StagedInstall::recover(root)) {
        switch (found.outcome) {
        case StagedInstall::Outcome::Removed:
            qInfo().noquote() << "[Update] removed the staging folder of an interrupted update:" << found.stagingFolder;
            break;
        case StagedInstall::Outcome::RolledBack:
            qInfo().noquote() << "[Update] rolled back the interrupted switch to" << found.version
                              << "and removed its staging folder:" << found.stagingFolder;
            break;
        case StagedInstall::Outcome::Completed: {
            // The stub starts the new version already: what the switch had left to do is done now.
            CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("DisplayVersion"), found.version);
            const QString old = root + QLatin1Char('/') + found.oldFolder;
            // The old folder is removed only if it is a real directory, not a link or a protected
            // folder, and neither the new version's folder nor the one this updater runs from.
            // With old "1.0" and new "1.1", an updater in "1.1" may remove "1.0", while one still
            // running in "1.0" keeps it. The empty name is ruled out first, since old would then
            // be the root itself.
            const bool removable = !found.oldFolder.isEmpty() && found.oldFolder != found.version
                                   && found.oldFolder != ownFolder && QFileInfo(old).isDir()
                                   && !QFileInfo(old).isSymLink() && !SafeRemoval::isProtectedFolder(old);
            if (removable)
                SafeRemoval::removeFolder(old, true, false);
            qInfo().noquote() << "[Update] completed the interrupted switch to" << found.version
                              << "and removed its staging folder:" << found.stagingFolder
                              << (removable ? ", old folder removed:" : ", old folder kept:") << old;
            break;
        }
        // Not fatal: the failure is logged and the start goes on.
        case StagedInstall::Outcome::Failed:
            qWarning().noquote() << "[Update] could not settle the staging folder of an interrupted update:"
                                 << found.stagingFolder;
            break;
        }
    }
}

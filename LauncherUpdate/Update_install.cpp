// Unpacking the downloaded archive into the install root and moving over to the new version.
#include "Update.h"

#include "UpdateEvents.h"
#include "UpdaterTools.h"

#include "KiteTitleButton.h"
#include "KiteLabel.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Report/AppLifecycleReports.h"
#include "commontool/CommonSDKTools.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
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

constexpr int kLoadStepUpdated = 60;

QString inFolder(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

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

QString Update::oldFolder() const
{
    return QDir::toNativeSeparators(PlatformPaths::programDir());
}

QString Update::installRoot() const
{
    return QFileInfo(PlatformPaths::programDir()).absolutePath();
}

QString Update::newFolder() const
{
    return inFolder(installRoot(), m_newVersion);
}

void Update::startExtraction(bool downloadSucceeded)
{
    const QString launcher = QLatin1String(programs::kLauncher);
    CommonSDKTools::killProcessByNameThorough(launcher, oldFolder());
    CommonSDKTools::killProcessByNameThorough(launcher, newFolder());
    if (!m_extractor) {
        m_extractor = new ExtractorRunner;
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
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::ExtractStart) << "extract start, targetDir: "
                      << installRoot() << ", zipPath: " << m_archivePath;
    m_extractor->extract(m_archivePath, installRoot(), m_traceId);
    reportLauncherUpdateProgressUnzipStart(m_newVersion, m_forceUpdate, downloadSucceeded);
}

void Update::showExtractProgress(int percent, const QString &file)
{
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::ExtractProgress) << "extract progress, percent: "
                      << percent << ", file: " << file;
    if (percent > 100)
        return;
    if (m_progressBar && m_textLabel) {
        m_progressBar->setValue(percent);
        m_textLabel->SetText(QStringLiteral("extracting :%1%"), {percentText(percent)});
    }
}

void Update::onExtractZipFinished(bool successful, const QString &error)
{
    reportLauncherUpdateProgressUnzipEnd(m_newVersion, m_forceUpdate, successful);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::ExtractFinished) << "extract finished, result:"
                      << (successful ? "true" : "false") << ", error: " << error;
    if (m_closeBtn)
        m_closeBtn->setEnabled(true);
    if (!successful) {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::Extract_Failed) << "extract failed, msg: " << error;
        showExtractErrorDialog(error);
        processFailed();
        return;
    }
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::Extract_Success) << "extract success, next step update config";
    bool done = false;
    const QString code = installNewVersion(done);
    reportLauncherUpdateProgressUpdateEnd(m_newVersion, m_forceUpdate, code, done,
                                          done ? QStringLiteral("99") : QString());
    if (m_tipDialog)
        m_tipDialog->close();
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateSuccess) << " update launcher success, version: "
                      << m_currentVersion << " to " << m_newVersion;
    close();
}

QString Update::installNewVersion(bool &done)
{
    CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("DisplayVersion"), m_newVersion);
    QString code = QStringLiteral("0");
    const QString settings = inFolder(oldFolder(), QStringLiteral("app.conf.dat"));
    const QString newSettings = inFolder(newFolder(), QStringLiteral("app.conf.dat"));
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig) << " update config, confPath:" << settings
                      << ", targetConfPath:" << newSettings;
    const auto copySettings = m_fileOps.copySettings ? m_fileOps.copySettings : NxSDKTools::copyAppConfDat;
    if (copySettings(settings, newSettings)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyAppConfDatToPath_Success)
                          << "copy app.conf.dat success" << settings << "->" << newSettings;
    } else {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyAppConfDatToPath_Failed)
                              << "copy app.conf.dat failed" << settings << "->" << newSettings;
        code = QStringLiteral("4");
    }
    code = copyEventCache(code);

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
    const QString stub = inFolder(installRoot(), QLatin1String(programs::kLauncherStart));
    if (NxSDKTools::executeProcess(stub, {}, false)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher_Success)
                          << " restart launcher success, next delete old data";
    } else {
        qCritical().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher_Failed) << "open launcher failed:" << stub;
        showOpenLauncherFailedDialog();
        code = QStringLiteral("2");
        done = false;
    }
    m_oldDataArmed = oldFolderRemovable();
    return code;
}

QString Update::copyEventCache(const QString &code)
{
    const QString cache = inFolder(oldFolder(), QStringLiteral("event_cache.db"));
    const QString newCache = inFolder(newFolder(), QStringLiteral("event_cache.db"));
    if (!QFileInfo::exists(cache)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::UpdateConfig_CopyCacheDb_Failed)
                          << "copy event_cache.db failed, file not exists" << cache << "->" << newCache;
        return code;
    }
    const auto copy = m_fileOps.copyCache ? m_fileOps.copyCache : NxSDKTools::copyFileAtomically;
    // A killed launcher leaves its newest rows in the write-ahead log, which travels along.
    const QString wal = cache + QStringLiteral("-wal");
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
    return code == QLatin1String("0") ? QStringLiteral("5") : code;
}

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

void Update::showOpenLauncherFailedDialog()
{
    KiteSmallBlockingInformationDialog *dialog =
        makeBlockingNotice(this, QStringLiteral("Update"), QStringLiteral("Open error"));
    dialog->SetInformationText(QStringLiteral("open launcher failed!"));
    dialog->exec();
}

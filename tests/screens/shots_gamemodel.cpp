/*
 * Pictures the alerts the game model raises over the main window when a version check or an
 * install ends badly. Each shot builds its own settings file in a temporary folder, a state
 * machine on top of it and a model whose dialogs go to the main window through a plain dialog
 * host. The state machine's context is filled first, since it decides which alert the model call
 * leads to. The dialog is then found, saved, closed and deleted before the next shot.
 */
#include "shots_gamemodel.h"

#include "Game/Model/gamestatusmodel.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"
#include "veldmaklauncher.h"

#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"
#include "ModalDialogDriver.h"
#include "PlainWindowDialogHost.h"
#include "ProcessServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace shots {

void gameVersionCheck(DialogSaver save)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Settings, machine and model each use the one made before, so this order also has them
    // destroyed from the model down, with the folder last.
    GameSetting setting(dir.filePath(QStringLiteral("app.conf.dat")));
    UpdateStateMachine machine(&setting);
    machine.context().updateLatestGamePackageVersion(QStringLiteral("1.0.1"));
    // With a major update due, the successful fetch below ends in the version dialog instead of a
    // game start.
    machine.context().SetNeedUpdateMajor(true);

    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GameModelServices services;
    services.machine = &machine;
    services.dialogHost = std::make_shared<PlainWindowDialogHost>(&window);
    GameStatusModel model(nullptr, services);
    // Called directly, as after a start click whose resource fetch succeeded. It returns with the
    // dialog open, so the lookup needs no wait.
    model.OnFetchingResourceSucceedWhenClick(1, {}, QStringLiteral("shot"));
    QWidget *dialog = ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_GameDownloadError"));
    QVERIFY(dialog);
    save(window, *dialog, QStringLiteral("game_version_check"));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// The install failures to picture; the value selects both how the context is prepared and which
// model call is made.
enum class InstallAlert { NoArchive, ExtractError, DownloadError, UpdateError };

// The visible information dialog of the window, the newest first.
kite_components::KiteSmallInformationDialog *shownInformationDialog(QWidget &window)
{
    // Children are listed in the order they were added, so walking backwards meets the newest
    // first; hidden ones left from earlier are skipped.
    const auto dialogs = window.findChildren<kite_components::KiteSmallInformationDialog *>();
    for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
        if ((*it)->isVisible())
            return *it;
    }
    return nullptr;
}

void shootInstallAlert(DialogSaver save, const QString &language, InstallAlert alert, const QString &name)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("Veldmark"));
    // Made ahead because opening a file for writing does not create its folder, and the broken
    // archive goes in here.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Downloading")));
    GameSetting setting(dir.filePath(QStringLiteral("app.conf.dat")));
    setting.updateVeldmarkPath(root);
    UpdateStateMachine machine(&setting);
    UpdateContext &context = machine.context();
    // A current version marks the game as already installed, so the failure counts as one of an
    // update; the other alerts have none, as on a first install.
    if (alert == InstallAlert::UpdateError)
        context.updateCurGamePackageVersion(QStringLiteral("1.0.0"));
    context.updateDownloadingVersionToMemory(QStringLiteral("1.0.1"));
    if (alert == InstallAlert::ExtractError) {
        // Bytes that are no archive at all: 7-Zip refuses them.
        const QString archive = root + QStringLiteral("/Downloading/game.7z");
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        context.SetDownloadingZipFilePath(archive);
        // Path and flag are set together: the flag says an archive is there, the path says which
        // one to unpack.
        context.SetDownloadingZipExists(true);
    }

    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GameModelServices services;
    services.machine = &machine;
    services.dialogHost = std::make_shared<PlainWindowDialogHost>(&window);
    GameStatusModel model(nullptr, services);
    switch (alert) {
    case InstallAlert::NoArchive:
    case InstallAlert::ExtractError:
        // Both cases make the same call; without the archive set above it fails for want of one,
        // with it the unpacking fails.
        model.StartExtra(QStringLiteral("shot"));
        break;
    case InstallAlert::DownloadError:
        // This failure and the next are reported straight to the model with the error's text,
        // without running an install to reach them.
        model.OnFailedOnAlert(GameStatusModel::installErrorText(3), QStringLiteral("shot"), UnzipAndMovingFailed);
        break;
    case InstallAlert::UpdateError:
        model.OnFailedOnAlert(GameStatusModel::installErrorText(5), QStringLiteral("shot"), UnzipAndMovingFailed);
        break;
    }
    // Unpacking can fail well after StartExtra returns, so the dialog is polled while events keep
    // running, for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(shownInformationDialog(window), 30000);
    QWidget *dialog = shownInformationDialog(window);
    save(window, *dialog, name);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void gameInstallAlerts(DialogSaver save, const QString &language, const QString &suffix)
{
    // Every alert starts from fresh settings and a fresh window. A failed check only leaves
    // shootInstallAlert, so the remaining alerts are still tried.
    shootInstallAlert(save, language, InstallAlert::NoArchive, QStringLiteral("game_install_failed") + suffix);
    shootInstallAlert(save, language, InstallAlert::ExtractError, QStringLiteral("game_extract_error") + suffix);
    shootInstallAlert(save, language, InstallAlert::DownloadError, QStringLiteral("game_download_error") + suffix);
    shootInstallAlert(save, language, InstallAlert::UpdateError, QStringLiteral("game_update_error") + suffix);
}

} // namespace shots

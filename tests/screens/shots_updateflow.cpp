/*
 * Feeds made-up results to the updater window's own handlers, onTaskFinished and
 * onExtractZipFinished, and pictures the notice that follows. The download notice is looked up
 * among the window's children once the handler has returned. The extraction notices block inside
 * the handler, so a driver prepared beforehand takes the picture and presses the button.
 * VELDMARK_PROGRAM_DIR points the extraction shots at a temporary installation and is unset after
 * the handler.
 */
#include "shots_updateflow.h"
#include "shots_updater.h"

#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteSmallInformationDialog.h"

#include "ModalDialogDriver.h"
#include "TestEnvironment.h"

#include <QtTest>

namespace updateflow_shots {
namespace {

const QString kYes = QStringLiteral("dialog_default_buttons_default_yes_");

// A blocking notice of the window, pictured while it is open and then answered.
void saveBlockingNotice(Update &window, const QString &dialogName, const QString &name,
                        const std::function<void()> &showIt)
{
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The steps are queued and the driver started before showIt, which does not return until the
    // notice is answered. The picture comes before the click, because the click ends the dialog.
    ModalDialogDriver driver(dialogName, 60000);
    driver.then([&window, &name](QWidget *dialog) { updater_shots::saveDialogOverWindow(window, *dialog, name); });
    driver.click(kYes);
    driver.start();
    showIt();
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

// An installation of version 1.2.9 whose folder holds nothing: the old launcher cannot be
// started again, and the root holds no stub for the new version.
void pointAtEmptyInstallation(const TestEnvironment &env, Update &window)
{
    const QString folder = env.path(QStringLiteral("install/1.2.9"));
    QDir().mkpath(folder);
    QDir().mkpath(env.path(QStringLiteral("install/1.2.10")));
    // The variable belongs to the process and not to the window, so the callers unset it once
    // their notice has been answered.
    qputenv("VELDMARK_PROGRAM_DIR", folder.toLocal8Bit());
    window.setCurrentVersion(QStringLiteral("1.2.9"));
    UpdateTestAccess(window).setNewVersion(QStringLiteral("1.2.10"));
    UpdateTestAccess(window).setArchivePath(env.path(QStringLiteral("Tmp/launcher_1.2.10.7z")));
}

// The new version unpacked into its staging folder beside the installation, whole but with a
// stub that cannot start: the switch goes through and the new launcher fails to start.
void stageUnstartableVersion(const TestEnvironment &env)
{
    const QString staging = env.path(QStringLiteral("install/.update-1.2.10"));
    const QByteArray script("#!/bin/sh\nexit 0\n");
    QVERIFY(TestEnvironment::writeFile(staging + QStringLiteral("/1.2.10/VeldmarkLauncherGlobal"), script));
    // Text without a #! line is nothing the kernel can execute, even with the execute bit set
    // below; the two scripts around it would start and exit with 0.
    QVERIFY(TestEnvironment::writeFile(staging + QStringLiteral("/Launcher"), "not a program"));
    QVERIFY(TestEnvironment::writeFile(staging + QStringLiteral("/Uninstaller"), script));
    for (const QString &program : {QStringLiteral("/1.2.10/VeldmarkLauncherGlobal"), QStringLiteral("/Launcher"),
                                   QStringLiteral("/Uninstaller")}) {
        QFile file(staging + program);
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
}

void extractErrorShot(const QString &language, const QString &error, const QString &name)
{
    updater_shots::useLanguage(language);
    TestEnvironment env;
    Update window;
    pointAtEmptyInstallation(env, window);
    saveBlockingNotice(window, QStringLiteral("LauncherUpdate_ExtractError"), name,
                       [&window, &error] { window.onExtractZipFinished(false, error); });
    // Reached even when a check in saveBlockingNotice failed, since QVERIFY returns only from the
    // function it stands in.
    qunsetenv("VELDMARK_PROGRAM_DIR");
}

} // namespace

void downloadFailed()
{
    updater_shots::useLanguage(QStringLiteral("en_US"));
    Update window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.onTaskFinished(QStringLiteral("https://127.0.0.1/launcher/launcher_1.2.10.7z"), false,
                          QNetworkReply::ContentNotFoundError, QString(), QString());
    kite_components::KiteSmallInformationDialog *notice =
        updater_shots::dialogNamed(window, QStringLiteral("Update_onTaskFailed"));
    QVERIFY(notice);
    updater_shots::saveDialogOverWindow(window, *notice, QStringLiteral("download_failed"));
}

void extractError()
{
    extractErrorShot(QStringLiteral("en_US"), QStringLiteral("ERROR: Data Error"), QStringLiteral("extract_error"));
}

void extractErrorDiskFull()
{
    extractErrorShot(QStringLiteral("de_DE"), QStringLiteral("ERROR: Disk full"), QStringLiteral("extract_error_disk_full"));
}

void openLauncherFailed()
{
    updater_shots::useLanguage(QStringLiteral("fr_FR"));
    TestEnvironment env;
    Update window;
    pointAtEmptyInstallation(env, window);
    // Takes away the empty folder that pointAtEmptyInstallation made, so that 1.2.10 exists only
    // in the staging folder when the handler runs.
    QVERIFY(QDir(env.path(QStringLiteral("install/1.2.10"))).removeRecursively());
    stageUnstartableVersion(env);
    saveBlockingNotice(window, QStringLiteral("Update"), QStringLiteral("open_launcher_failed"),
                       [&window] { window.onExtractZipFinished(true, QString()); });
    qunsetenv("VELDMARK_PROGRAM_DIR");
}

} // namespace updateflow_shots

/*
 * Brings the installer window into fixed states and saves pictures of its pages, dialogs and
 * notices. A state is made by setting the window's page, phase, path or agreement through the test
 * access, or by preparing what the installer reads: free space, archive size, a registry entry,
 * the carried payload. Dialogs that leave the test running are found by name with waitForTopLevel.
 * Modal notices need a ModalDialogDriver, started before the action that shows them, because that
 * action may not return until the notice is answered.
 */
#include "shots_installer.h"

#include "Installer.h"
#include "InstallerTestAccess.h"
#include "payload/LauncherPayload.h"
#include "payload/PayloadSize.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "KiteCheckSegTextButton.h"

#include "translation/TranslationManager.h"

#include "ModalDialogDriver.h"
#include "WindowShots.h"

#include <QApplication>
#include <QtTest>

namespace installer_shots {
namespace {

// The shift is done in 64 bits, so that products such as 50 * 1024 * kMiB, about 53.7 billion
// bytes, do not overflow an int.
constexpr qint64 kMiB = qint64(1) << 20;

// The language of the texts and of the window's picture.
void useLanguage(const QString &language)
{
    qApp->setProperty("currentLanguage", language);
    TranslationManager::instance()->init(language, QString());
}

// An install path can be of any length, so its label is named as one that may be cut short. Both
// savers below pass the list on.
const QStringList kElidedLabels = {QStringLiteral("InstallPathDialog_pathLabel")};

void saveWidget(QWidget &widget, const QString &name)
{
    screens::saveWindow(widget, name, kElidedLabels);
}

void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name)
{
    screens::saveDialogOverWindow(window, dialog, name, kElidedLabels);
}

// The result of the wait is dropped because the lookup is simply made again. It gives null when no
// such dialog came within 10 seconds, so callers check it before use.
QWidget *waitForTopLevel(const QString &name)
{
    (void)QTest::qWaitFor([&] { return ModalDialogDriver::findDialog(name) != nullptr; }, 10000);
    return ModalDialogDriver::findDialog(name);
}

// Pictures the next notice of the window with the dialog over it and answers it with the
// button of that object name; the trigger starts what shows it.
void shotNotice(Installer &window, const QString &name, const QString &button, const std::function<void()> &trigger)
{
    ModalDialogDriver driver(QString(), 30000); // the active modal widget: notices are named like the window
    // The steps run in the order they are added: the picture has to be taken before the click
    // closes the notice.
    driver.then([&](QWidget *dialog) { saveDialogOverWindow(window, *dialog, name); });
    driver.click(button);
    driver.start();
    trigger();
    // The notice may come only after trigger has returned, for instance when unpacking fails
    // later. The wait ends on success or on a reported failure, so a failure need not run out the
    // 30 seconds, and the next check prints its reason.
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished() || !driver.failure().isEmpty(), 30000);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

const QString kYes = QStringLiteral("dialog_default_buttons_default_yes_");
const QString kNo = QStringLiteral("dialog_default_buttons_default_no_");

// A quick installation into the test's Program Files folder, agreement ticked unless asked.
void startQuick(Installer &window, bool agreed)
{
    InstallerTestAccess access(window);
    // The box is set in both cases, so the result does not depend on how a new window starts out,
    // and before the start, which asks for the agreement when it is not ticked.
    access.agreementCheck()->setChecked(agreed);
    access.startInstall(Installer::Quick);
}

} // namespace

void installPage(const QString &language)
{
    // The language is set before the window is created, so that its texts are made in it.
    useLanguage(language);
    Installer window;
    window.show();
    saveWidget(window, QStringLiteral("install_page_") + language);
    // The other shots set no language themselves, so English is put back for them.
    useLanguage(QStringLiteral("en_US"));
}

void progressPage()
{
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    access.showPage(1);
    // installPhase gives access to the window's own value. It is set before the progress is
    // reported, and put back to 0 below so that the window is not destroyed in the middle of a
    // phase.
    access.installPhase() = 1;
    window.onExtractProgress(57, QString());
    saveWidget(window, QStringLiteral("progress_page"));
    access.installPhase() = 0;
}

void finishPage()
{
    Installer window;
    window.show();
    InstallerTestAccess(window).showPage(2);
    saveWidget(window, QStringLiteral("finish_page"));
}

void pathDialog(bool room)
{
    // Fixed sizes make the picture independent of the machine's disk: an archive of 200 MiB
    // against 50 GiB or 700 MiB of free space. They are set before the window exists.
    setLauncherArchiveSizeSource([] { return 200 * kMiB; });
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(room ? 50 * 1024 * kMiB : 700 * kMiB));
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ModalDialogDriver::clickButton(InstallerTestAccess(window).customInstallButton()));
    QWidget *dialog = waitForTopLevel(QStringLiteral("InstallPathDialog"));
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, room ? QStringLiteral("path_dialog") : QStringLiteral("path_dialog_no_space"));
    dialog->close();
    // The variable and the size source hold for the whole process, so both are cleared before
    // another shot runs.
    qunsetenv("VELDMARK_FREE_BYTES");
    setLauncherArchiveSizeSource({});
}

void lackSpaceDialog()
{
    setLauncherArchiveSizeSource([] { return 200 * kMiB; });
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(500 * kMiB));
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The real button is clicked here, so the dialog comes up the way it does for a user.
    QVERIFY(ModalDialogDriver::clickButton(InstallerTestAccess(window).quickInstallButton()));
    QWidget *dialog = waitForTopLevel(QStringLiteral("InstallPathLackSpaceDialog"));
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, QStringLiteral("lack_space_dialog"));
    dialog->close();
    qunsetenv("VELDMARK_FREE_BYTES");
    setLauncherArchiveSizeSource({});
}

void runningTip()
{
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The tip is called up directly, so no blocked uninstaller has to be arranged.
    window.showRunningTip();
    QWidget *tip = waitForTopLevel(QStringLiteral("InstallCallInstallDialog"));
    QVERIFY(tip);
    saveDialogOverWindow(window, *tip, QStringLiteral("running_tip"));
    tip->close();
}

void startFailed()
{
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    InstallerTestAccess access(window);
    access.showPage(2);
    ModalDialogDriver driver; // the active modal widget: the notice is named like the window
    driver.then([&](QWidget *dialog) { saveDialogOverWindow(window, *dialog, QStringLiteral("start_failed")); });
    driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
    driver.start();
    QVERIFY(ModalDialogDriver::clickButton(access.finishButton()));
    // No wait is needed before this check, unlike in shotNotice: the click returns only after the
    // modal notice has been answered.
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

} // namespace installer_shots

namespace installer_shots {

void agreementPrompt()
{
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    shotNotice(window, QStringLiteral("agreement_prompt"), kNo, [&] { startQuick(window, false); });
}

void alreadyInstalled()
{
    // Stands for an earlier installation of the same version as this launcher. It is written
    // before the window is created.
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    entry.setValue(QStringLiteral("InstallLocation"), QDir::tempPath() + QStringLiteral("/VeldmarkLauncherGlobal"));
    entry.setValue(QStringLiteral("DisplayVersion"), veldmark::launcherVersion());
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    shotNotice(window, QStringLiteral("already_installed"), kNo, [&] { startQuick(window, true); });
}

void createDirFailed()
{
    // A plain file takes the place of the parent folder. No folder can be made beneath a file,
    // whatever rights the user running the test has, so the failure is certain.
    const QString file = QDir::tempPath() + QStringLiteral("/in-the-way");
    QFile blocker(file);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    InstallerTestAccess(window).installPath() = file + QStringLiteral("/VeldmarkLauncherGlobal");
    shotNotice(window, QStringLiteral("create_dir_failed"), kYes, [&] { startQuick(window, true); });
}

void extractFailed(bool diskFull)
{
    const QDir temp(QDir::tempPath());
    // True only when the file could be opened and every byte was accepted.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(temp.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(QStringLiteral("bare"), "bare installer"));
    QVERIFY(write(QStringLiteral("data.7z"), "not unpacked"));
    // A shell script plays the unpacker: it prints one line to the error output and ends with code
    // 2. The code is the same in both cases, so only the message tells a full disk from damaged
    // data.
    QVERIFY(write(QStringLiteral("fake7zz"), QByteArray("#!/bin/sh\necho '") + (diskFull ? "Disk full" : "Data Error")
                                                 + "' >&2\nexit 2\n"));
    const QString payload = temp.filePath(QStringLiteral("Installer"));
    // Packs the bare installer, the archive and the script into one file, which is then named as
    // the payload to unpack. The archive's content does not matter, as the script never reads it.
    QVERIFY(LauncherPayload::write(temp.filePath(QStringLiteral("bare")),
                                   {{LauncherPayload::kArchive, temp.filePath(QStringLiteral("data.7z"))},
                                    {LauncherPayload::kSevenZip, temp.filePath(QStringLiteral("fake7zz"))}},
                                   payload));
    setCarriedPayloadFile(payload);
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    shotNotice(window, diskFull ? QStringLiteral("extract_no_space") : QStringLiteral("extract_failed"), kYes,
               [&] { startQuick(window, true); });
    setCarriedPayloadFile(QString());
}

} // namespace installer_shots

/*
 * Pictures the uninstaller window in one fixed state per function, with en_US set before the
 * window is built. Each function has its own window on the stack, so only the language, which
 * belongs to the whole process, outlives a shot. Pages are switched by index through the test
 * accessor, while the check box is ticked by a synthesized click.
 */
#include "shots_uninstaller.h"

#include "UninstallerTestAccess.h"
#include "VeldmakLauncherUninstaller.h"

#include "translation/TranslationManager.h"

#include "ModalDialogDriver.h"
#include "WindowShots.h"

#include <QApplication>
#include <QtTest>

namespace uninstaller_shots {
namespace {

void useEnglish()
{
    qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
}

} // namespace

void choosePage()
{
    useEnglish();
    VeldmakLauncherUninstaller window;
    window.show();
    screens::saveWindow(window, QStringLiteral("choose_page"));
}

void choosePageGameChecked()
{
    useEnglish();
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(UninstallerTestAccess(window).gameResourceCheck(), Qt::LeftButton);
    screens::saveWindow(window, QStringLiteral("choose_page_game_checked"));
}

void progressPage()
{
    useEnglish();
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    access.showPage(1);
    // Done 21 of 50 gives the pictured 42.00 %, since 21 / 50 = 0.42.
    window.onDeleteProgress(21, 50, QString());
    screens::saveWindow(window, QStringLiteral("progress_page"));
}

void donePage()
{
    useEnglish();
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess(window).showPage(2);
    screens::saveWindow(window, QStringLiteral("done_page"));
}

void runningTip()
{
    useEnglish();
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showRunningTip();
    // Polls for up to 10 s; the macro yields no pointer, so the tip is looked up once more below.
    QTRY_VERIFY_WITH_TIMEOUT(ModalDialogDriver::findDialog(QStringLiteral("InstallCallUninstallDialog")), 10000);
    QWidget *tip = ModalDialogDriver::findDialog(QStringLiteral("InstallCallUninstallDialog"));
    screens::saveDialogOverWindow(window, *tip, QStringLiteral("running_tip"));
    tip->close();
}

} // namespace uninstaller_shots

// The settings dialog's frame: the menu, the lazily built pages, the events of opening and
// closing it, its timing lines and the answer to a launcher update check made by hand.
#include "SettingDialogKit.h"

#include "MessageLog.h"
#include "ModalDialogDriver.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStackedWidget.h"
#include "ToastWidget.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteListWidget;
using kite_components::KiteScrollArea;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteStackedWidget;
using kite_components::ToastWidget;

// Drives a settings dialog through its menu, its close button and the update signal, and checks
// the outcome in the widget tree, the debug lines, the recorded events and the message log. Each
// test builds its own SettingDialogKit and takes the dialog from it with makeDialog or openDialog;
// the helpers below then find widgets by type or object name. Tests that wait for a window to be
// deleted hold it in a QPointer and poll until it turns null. The toast comes from a process-wide
// instance, so its state has to be reset between tests.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rowsAreShorterAfterPrepare();
    void downloadPageBuiltOncePerDialog();
    void prepareForShowReturnsToGeneral();
    void openAndCloseEvents();
    void timingLinesGoToDebugOutput();
    void noUpdateTipOverMainWindow();
    void noUpdateAfterCloseShowsNothing();
    void failedCheckShowsToastOnly();
};

namespace {

// Takes the first KiteListWidget under the dialog, at any depth. The result is null when there is
// none, and callers use it unchecked.
KiteListWidget *menuOf(QWidget *dialog)
{
    return dialog->findChild<KiteListWidget *>();
}

// The page indexes of this stack match the menu rows: row 0 is General and row 1 is Download.
KiteStackedWidget *stackOf(QWidget *dialog)
{
    return dialog->findChild<KiteStackedWidget *>();
}

QList<int> rowHeights(QWidget *dialog)
{
    QList<KiteIconTextButton *> rows = menuOf(dialog)->findChildren<KiteIconTextButton *>();
    // findChildren follows the object tree, not the screen, so sorting by y gives the heights from
    // top to bottom.
    std::sort(rows.begin(), rows.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    QList<int> heights;
    for (const KiteIconTextButton *row : rows)
        heights.append(row->height());
    return heights;
}

int linesStartingWith(const QList<QByteArray> &lines, const QByteArray &start)
{
    // Only the start is compared because the milliseconds at the end of a timing line differ from
    // run to run. The cast gives QCOMPARE an int on both sides.
    return int(std::count_if(lines.cbegin(), lines.cend(), [&start](const QByteArray &line) { return line.startsWith(start); }));
}

KiteSmallInformationDialog *noUpdateTip()
{
    // The cast gives null both when no dialog is found and when the one found has another type, so
    // a null result means that no tip of the expected kind is up.
    return qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(QStringLiteral("noneedupdatedlg")));
}

} // namespace

void TestSettingsDialog::initTestCase()
{
    SettingDialogKit::prepareProcess();
}

void TestSettingsDialog::cleanup()
{
    // Qt Test runs cleanup after each test function, failed ones included, so a toast left by one
    // test cannot be taken for the next one's.
    ToastWidget::instance()->hideToast();
}

void TestSettingsDialog::rowsAreShorterAfterPrepare()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.makeDialog();
    QCOMPARE(menuOf(dialog)->count(), 3);
    // These are the heights before prepareForShow, which takes each row from 35 down to 32.
    QCOMPARE(rowHeights(dialog), (QList<int>{35, 35, 35}));
    dialog->prepareForShow();
    QCOMPARE(rowHeights(dialog), (QList<int>{32, 32, 32}));
    dialog->close();
}

void TestSettingsDialog::downloadPageBuiltOncePerDialog()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("noDownloadSpeedLimit")));
    // Until row 1 is first chosen, index 1 of the stack does not hold a scroll area; the built
    // page is one.
    QVERIFY(!qobject_cast<KiteScrollArea *>(stackOf(dialog)->widget(1)));
    menuOf(dialog)->setCurrentRow(1);
    QCOMPARE(stackOf(dialog)->currentIndex(), 1);
    QVERIFY(qobject_cast<KiteScrollArea *>(stackOf(dialog)->widget(1)));
    QWidget *page = stackOf(dialog)->widget(1);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("noDownloadSpeedLimit")));
    // Leaving the page and coming back must reuse it. The same pointer, a single timing line and a
    // single noDownloadSpeedLimit widget together rule out a second build.
    menuOf(dialog)->setCurrentRow(0);
    menuOf(dialog)->setCurrentRow(1);
    QCOMPARE(stackOf(dialog)->widget(1), page);
    QCOMPARE(linesStartingWith(kit.debugLines(), "[NxSDKSettingDialog] ensureTabLoaded(1)="), 1);
    QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("noDownloadSpeedLimit")).size(), 1);
    dialog->close();

    // Emptying the lines lets the count for the second dialog start at zero. That dialog must
    // build a Download page of its own, so the expected count is 1 again, not 0.
    kit.clearDebugLines();
    NxSDKSettingDialog *second = kit.openDialog();
    QVERIFY(!second->findChild<QWidget *>(QStringLiteral("noDownloadSpeedLimit")));
    menuOf(second)->setCurrentRow(1);
    QVERIFY(second->findChild<QWidget *>(QStringLiteral("noDownloadSpeedLimit")));
    QCOMPARE(linesStartingWith(kit.debugLines(), "[NxSDKSettingDialog] ensureTabLoaded(1)="), 1);
    second->close();
}

void TestSettingsDialog::prepareForShowReturnsToGeneral()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    menuOf(dialog)->setCurrentRow(2);
    QCOMPARE(stackOf(dialog)->currentIndex(), 2);
    // Called on a dialog already open at row 2, this must move the menu and the stack back to 0
    // together.
    dialog->prepareForShow();
    QCOMPARE(menuOf(dialog)->currentRow(), 0);
    QCOMPARE(stackOf(dialog)->currentIndex(), 0);
    QVERIFY(stackOf(dialog)->currentWidget()->findChild<QWidget *>(QStringLiteral("autostartCheckbox")));
    dialog->close();
}

void TestSettingsDialog::openAndCloseEvents()
{
    SettingDialogKit kit;
    // The dialog is deleted after closing, so a plain pointer would dangle; the QPointer turns
    // null instead.
    QPointer<NxSDKSettingDialog> dialog = kit.openDialog();
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->OnCloseButtonClicked();
    // The click_x event is there as soon as the handler returns, while the deletion may need the
    // event loop and is therefore polled for.
    QCOMPARE(kit.settingSubCategories(), (QStringList{"explore", "click_x"}));
    QTRY_VERIFY(dialog.isNull());
}

void TestSettingsDialog::timingLinesGoToDebugOutput()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.makeDialog();
    // The patterns fix the whole line, including its newline, and leave only the number of
    // milliseconds open.
    const QRegularExpression initUi(QStringLiteral("^\\[NxSDKSettingDialog\\] InitUi=\\d+ ms\\n$"));
    const QRegularExpression tab0(QStringLiteral("^\\[NxSDKSettingDialog\\] ensureTabLoaded\\(0\\)=\\d+ ms\\n$"));
    const QRegularExpression tab1(QStringLiteral("^\\[NxSDKSettingDialog\\] ensureTabLoaded\\(1\\)=\\d+ ms\\n$"));
    QList<QByteArray> lines = kit.debugLines();
    QCOMPARE(lines.size(), 2);
    // The General page is built inside InitUi, so its line comes first.
    QVERIFY2(tab0.match(QString::fromLatin1(lines.at(0))).hasMatch(), lines.at(0).constData());
    QVERIFY2(initUi.match(QString::fromLatin1(lines.at(1))).hasMatch(), lines.at(1).constData());
    dialog->prepareForShow();
    // The General page already exists, so preparing the dialog adds no line. The third line
    // appears only when row 1 is chosen below.
    QCOMPARE(kit.debugLines().size(), 2);
    menuOf(dialog)->setCurrentRow(1);
    lines = kit.debugLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(tab1.match(QString::fromLatin1(lines.at(2))).hasMatch(), lines.at(2).constData());
    dialog->close();
}

void TestSettingsDialog::noUpdateTipOverMainWindow()
{
    SettingDialogKit kit;
    MessageLog log;
    QPointer<NxSDKSettingDialog> dialog = kit.openDialog();
    // The second argument tells the two answers apart: false brings up the tip, true the toast
    // checked in failedCheckShowsToastOnly. The trace id comes back in the log lines.
    emit kit.updates.sigNotifyNoUpdate(QStringLiteral("trace-4711"), false);
    QPointer<KiteSmallInformationDialog> tip = noUpdateTip();
    QVERIFY(tip);
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    // The window may reach its final place only after it is exposed, so x is polled; once it fits,
    // y is read directly. Two pixels of slack allow for centres rounded to whole pixels.
    QTRY_VERIFY(qAbs(tip->frameGeometry().center().x() - kit.window().frameGeometry().center().x()) <= 2);
    QVERIFY(qAbs(tip->frameGeometry().center().y() - kit.window().frameGeometry().center().y()) <= 2);
    // The tip is centred over the main window, yet its parent is the settings dialog.
    QCOMPARE(tip->parentWidget(), dialog.data());
    QVERIFY(log.contains(QStringLiteral("[SettingDialog|ShowLauncherNoUpdateView] traceId=trace-4711 Show no update view")));

    QVERIFY(ModalDialogDriver::clickButton(tip->GetDefaultButtonYes()));
    QTRY_VERIFY(tip.isNull());
    QVERIFY(log.contains(QStringLiteral(
        "[SettingDialog|HideLauncherNoUpdateView] traceId=trace-4711 Hide no update view by yes button click")));
    // Closing the tip must leave the settings dialog alive and visible.
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());

    // A new trace id keeps the log lines of the first round from satisfying the checks of the
    // second.
    emit kit.updates.sigNotifyNoUpdate(QStringLiteral("trace-4712"), false);
    tip = noUpdateTip();
    QVERIFY(tip);
    tip->OnCloseButtonClicked();
    QTRY_VERIFY(tip.isNull());
    QVERIFY(log.contains(QStringLiteral(
        "[SettingDialog|HideLauncherNoUpdateView] traceId=trace-4712 Hide no update view by close button click")));
    QVERIFY(dialog->isVisible());
    dialog->close();
}

void TestSettingsDialog::noUpdateAfterCloseShowsNothing()
{
    SettingDialogKit kit;
    QPointer<NxSDKSettingDialog> dialog = kit.openDialog();
    dialog->close();
    // The signal must come after the dialog is really gone, not merely hidden, so the test waits
    // for the deletion first.
    QTRY_VERIFY(dialog.isNull());
    emit kit.updates.sigNotifyNoUpdate(QStringLiteral("late"), false);
    // Gives anything queued by the signal a chance to run; without it, the absence of a tip would
    // prove less.
    QCoreApplication::processEvents();
    QVERIFY(!noUpdateTip());
}

void TestSettingsDialog::failedCheckShowsToastOnly()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    ToastWidget *toast = ToastWidget::instance();
    // Hidden beforehand, so isShow() below can be true only because of the signal.
    toast->hideToast();
    emit kit.updates.sigNotifyNoUpdate(QStringLiteral("trace-failed"), true);
    QVERIFY(toast->isShow());
    QStringList texts;
    for (const KiteLabel *label : toast->findChildren<KiteLabel *>())
        texts.append(label->text());
    // On failure the message lists the texts that were found, joined by a bar.
    QVERIFY2(texts.contains(QStringLiteral("Request failed!")), qPrintable(texts.join(QLatin1Char('|'))));
    QCoreApplication::processEvents();
    QVERIFY(!noUpdateTip());
    dialog->close();
}

// Supplies main() and the application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"

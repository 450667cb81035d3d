// The dialog and the blocking dialog: the results of exec() by every way of ending it, the
// automatic endings, the title and button rows, and where exec() centres the dialog.
#include "KiteBlockingDialog.h"
#include "KiteDialog.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace kite_components;

namespace {

// A blocking dialog with both buttons given a text, so that both can be clicked, and with a count
// of accept() calls that shows a button connected twice. The using declaration lets the tests call
// setAutoCloseOnButtonsEnabled() from outside the class.
class CountingDialog : public KiteBlockingDialog
{
public:
    explicit CountingDialog(QWidget *parent = nullptr, bool autoClose = true)
        : KiteBlockingDialog(QStringLiteral("counting"), parent, autoClose)
    {
        SetButtonYesText(QStringLiteral("OK"));
        SetButtonNoText(QStringLiteral("Cancel"));
    }
    using KiteBlockingDialog::setAutoCloseOnButtonsEnabled;

    // Counts first and then lets the base class end the dialog. A Yes click raises the count only
    // if the automatic ending goes through this virtual method, which autoCloseConnectsOnce()
    // relies on.
    void accept() override
    {
        ++accepts;
        KiteBlockingDialog::accept();
    }

    // Runs over the whole life of the dialog. exec() does not reset it, so a test with several
    // runs compares the total.
    int accepts = 0;
};

// Runs the steps inside exec(), after exec has shown and placed the dialog: two turns of the
// event loop later, since exec queues its centring on the first. A watchdog ends a dialog that
// a step failed to end.
int execWith(KiteBlockingDialog &dialog, const std::function<void()> &steps)
{
    // Both timers are queued before exec() starts and fire inside its loop. The outer one may come
    // ahead of the queued centring; the inner one, queued from within it, comes after. The steps
    // are captured by value and passed on to the second timer.
    QTimer::singleShot(0, &dialog, [&dialog, steps] {
        QTimer::singleShot(0, &dialog, steps);
    });
    // No test expects -99, so a dialog that a step left open fails a comparison after a minute
    // instead of hanging the run. The dialog is the timer's context, so the timer cannot fire once
    // the dialog is destroyed.
    QTimer::singleShot(60000, &dialog, [&dialog] { dialog.done(-99); });
    return dialog.exec();
}

// Measures the content frame, not the outer window with its shadow margins, in screen coordinates
// so that two windows can be compared. A content of 300 x 200 gives the local point (150, 100)
// before mapping.
QPoint contentCentre(KiteShadowFrame &frame)
{
    KiteFrame *content = frame.GetShadowContentFrame();
    return content->mapToGlobal(QPoint(content->width() / 2, content->height() / 2));
}

} // namespace

// The tests build their own dialogs; what they share is the style manager singleton. Its language
// is set once for the run, and execCentres() takes back the main window it names there.
class tst_KiteDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void execResult_data();
    void execResult();
    void execStartsFromZeroAgain();
    void autoCloseConnectsOnce();
    void nestedExecRefused();
    void titleTextHidesTitleBar();
    void buttonTextsShowButtons();
    void buttonRowSpacing_data();
    void buttonRowSpacing();
    void execCentres_data();
    void execCentres();
};

void tst_KiteDialog::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// A row gives the names of steps that act() in execResult() understands, the value exec() should
// return, and whether the dialog should still be open after the first step.
void tst_KiteDialog::execResult_data()
{
    QTest::addColumn<bool>("autoClose");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("runningAfterFirstStep");
    // With automatic closing on, the three buttons end the dialog with different results: 1 for
    // Yes, 0 for No and 2 for the title bar's close button. Closing the window without a button
    // gives 0, the same as No.
    QTest::newRow("yes") << true << QStringList{"yes"} << 1 << false;
    QTest::newRow("no") << true << QStringList{"no"} << 0 << false;
    QTest::newRow("title close") << true << QStringList{"title"} << 2 << false;
    QTest::newRow("close") << true << QStringList{"close"} << 0 << false;
    QTest::newRow("done(5)") << true << QStringList{"done5"} << 5 << false;
    // With automatic closing off, the click must leave no result behind: the later close gives 0,
    // not the 1 that Yes stands for in the first row.
    QTest::newRow("manual: yes only signals, then close") << false << QStringList{"yes", "close"}
                                                           << 0 << true;
    QTest::newRow("manual: title only signals, then accept")
        << false << QStringList{"title", "accept"} << 1 << true;
    QTest::newRow("manual: no only signals, then done(5)")
        << false << QStringList{"no", "done5"} << 5 << true;
}

// Plays the row's steps inside exec() and then compares the returned value, the stored result, the
// visibility and the signals. The signals are expected in both modes, whether or not the click
// ends the dialog.
void tst_KiteDialog::execResult()
{
    QFETCH(bool, autoClose);
    QFETCH(QStringList, steps);
    QFETCH(int, expected);
    QFETCH(bool, runningAfterFirstStep);
    CountingDialog dialog(nullptr, autoClose);
    QSignalSpy yes(&dialog, &KiteDialog::sButtonYesClicked);
    QSignalSpy no(&dialog, &KiteDialog::sButtonNoClicked);
    QSignalSpy title(&dialog, &KiteWindow::sCloseButtonClicked);
    bool running = false;
    // The names must match the rows exactly, since an unknown name does nothing and would leave
    // the dialog to the watchdog.
    const auto act = [&dialog](const QString &step) {
        if (step == "yes")
            QTest::mouseClick(dialog.GetDefaultButtonYes(), Qt::LeftButton);
        else if (step == "no")
            QTest::mouseClick(dialog.GetDefaultButtonNo(), Qt::LeftButton);
        else if (step == "title")
            QTest::mouseClick(dialog.GetCloseButton(), Qt::LeftButton);
        else if (step == "close")
            dialog.close();
        else if (step == "accept")
            dialog.accept();
        else if (step == "done5")
            dialog.done(5);
    };
    const int result = execWith(dialog, [&] {
        act(steps.first());
        // Read while exec() is still on the stack. In the automatic rows the dialog is already
        // hidden here; in the manual ones it must still be showing.
        running = dialog.isVisible();
        for (qsizetype i = 1; i < steps.size(); ++i)
            act(steps.at(i));
    });
    QCOMPARE(result, expected);
    QCOMPARE(dialog.result(), expected);
    QCOMPARE(running, runningAfterFirstStep);
    QVERIFY(!dialog.isVisible());
    // contains() gives 0 or 1, so a button used in the row must have signalled exactly once and an
    // unused one not at all. In the "close" row this also shows that close() does not count as a
    // click on the title button.
    QCOMPARE(yes.count(), int(steps.contains("yes")));
    QCOMPARE(no.count(), int(steps.contains("no")));
    QCOMPARE(title.count(), int(steps.contains("title")));
}

void tst_KiteDialog::execStartsFromZeroAgain()
{
    CountingDialog dialog;
    dialog.done(1); // not running: only stored
    QCOMPARE(dialog.result(), 1);
    // A close keeps a result of 1 or 2, so a stale 1 would survive if exec did not reset it.
    QCOMPARE(execWith(dialog, [&dialog] { dialog.close(); }), 0);
    // Leaves a 2 behind, the other result that a close would keep, so the run after it proves the
    // reset for that value too.
    QCOMPARE(execWith(dialog, [&dialog] {
                 QTest::mouseClick(dialog.GetCloseButton(), Qt::LeftButton);
             }),
             2);
    QCOMPARE(execWith(dialog, [&dialog] { dialog.close(); }), 0);
}

// Turning automatic closing on twice must act like turning it on once, and turning it off must
// undo it completely.
void tst_KiteDialog::autoCloseConnectsOnce()
{
    // Starts with automatic closing off, so the two calls below are the ones that switch it on. A
    // second connection would show as two accepts for one click.
    CountingDialog dialog(nullptr, false);
    dialog.setAutoCloseOnButtonsEnabled(true);
    dialog.setAutoCloseOnButtonsEnabled(true);
    QCOMPARE(execWith(dialog, [&dialog] {
                 QTest::mouseClick(dialog.GetDefaultButtonYes(), Qt::LeftButton);
             }),
             1);
    QCOMPARE(dialog.accepts, 1);
    dialog.setAutoCloseOnButtonsEnabled(false);
    QCOMPARE(execWith(dialog, [&dialog] {
                 // This click follows closely on the one of the previous run. If the cooldown
                 // swallowed it, accepts would stay at 1 and the test would pass without having
                 // tried the button.
                 dialog.GetDefaultButtonYes()->SetClickCooldown(0);
                 QTest::mouseClick(dialog.GetDefaultButtonYes(), Qt::LeftButton);
                 dialog.close();
             }),
             0);
    QCOMPARE(dialog.accepts, 1);
}

// Calls exec() again from inside the running exec(). The inner call must return -1 at once, leave
// the dialog open and not disturb the result of the outer run, which still ends with 1.
void tst_KiteDialog::nestedExecRefused()
{
    CountingDialog dialog;
    int nested = 0;
    bool stillRunning = false;
    QCOMPARE(execWith(dialog,
                      [&] {
                          // Has to be announced before the call that warns. Qt Test fails the test
                          // if the announced message never comes, so the warning itself is checked
                          // too.
                          QTest::ignoreMessage(QtWarningMsg,
                                               QRegularExpression("^KiteBlockingDialog::exec: "
                                                                  "already running"));
                          nested = dialog.exec();
                          stillRunning = dialog.isVisible();
                          dialog.done(1);
                      }),
             1);
    QCOMPARE(nested, -1);
    QVERIFY(stillRunning);
}

// The dialog is shown first because isVisible() is false for any child of a hidden window, which
// would make the first check pass for the wrong reason.
void tst_KiteDialog::titleTextHidesTitleBar()
{
    KiteDialog dialog(QStringLiteral("titled"));
    dialog.show();
    dialog.SetTitleText(QString());
    QVERIFY(!dialog.GetTitleFrame()->isVisible());
    dialog.SetTitleText(QStringLiteral("Notice"));
    QVERIFY(dialog.GetTitleFrame()->isVisible());
}

// A button is visible exactly while it has a text, and setting the Yes text must not bring up the
// No button. Clearing the text hides the button again.
void tst_KiteDialog::buttonTextsShowButtons()
{
    KiteDialog dialog(QStringLiteral("buttons"));
    dialog.show();
    QVERIFY(!dialog.GetDefaultButtonYes()->isVisible());
    QVERIFY(!dialog.GetDefaultButtonNo()->isVisible());
    dialog.SetButtonYesText(QStringLiteral("OK"));
    QVERIFY(dialog.GetDefaultButtonYes()->isVisible());
    QCOMPARE(dialog.GetDefaultButtonYes()->GetText(), QStringLiteral("OK"));
    QVERIFY(!dialog.GetDefaultButtonNo()->isVisible());
    dialog.SetButtonYesText(QString());
    QVERIFY(!dialog.GetDefaultButtonYes()->isVisible());
}

// The gap between the buttons takes the room left in the row, up to 108 pixels. The capped column
// states which side of that limit a row is meant to test.
void tst_KiteDialog::buttonRowSpacing_data()
{
    QTest::addColumn<int>("contentWidth");
    QTest::addColumn<bool>("withNo");
    QTest::addColumn<bool>("capped");
    QTest::newRow("two buttons, narrow") << 360 << true << false;
    QTest::newRow("two buttons, wide: gap capped") << 700 << true << true;
    // Narrow enough that leaving the hidden button out would change the gap.
    QTest::newRow("yes only: the hidden no still counts") << 300 << false << false;
}

void tst_KiteDialog::buttonRowSpacing()
{
    QFETCH(int, contentWidth);
    QFETCH(bool, withNo);
    QFETCH(bool, capped);
    KiteDialog dialog(QStringLiteral("spacing"));
    dialog.SetButtonYesText(QStringLiteral("Confirm"));
    if (withNo)
        dialog.SetButtonNoText(QStringLiteral("Cancel"));
    dialog.SetContentFixedWidth(contentWidth);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(dialog.width(), dialog.height() + 10); // a resize after the buttons have sizes
    // The cast gives null if the row has another kind of layout, and the check below stops the
    // test before the pointer is used.
    auto *row = qobject_cast<QHBoxLayout *>(dialog.GetDialogDeafultButtonFrame()->layout());
    QVERIFY(row);
    // The No button's width is taken off even when it is hidden. If both buttons were 120 wide, a
    // content of 360 would leave 360 - 32 - 240 = 88 as the gap, while 700 would leave 428 and be
    // capped at 108.
    const int room = contentWidth - 16 - 16 - dialog.GetDefaultButtonYes()->width()
                     - dialog.GetDefaultButtonNo()->width();
    QVERIFY(dialog.GetDefaultButtonNo()->width() > 0);
    QCOMPARE(room > 108, capped); // the row tests what its name says
    QCOMPARE(row->spacing(), qMin(room, 108));
}

void tst_KiteDialog::execCentres_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::newRow("parent window") << "parent";
    QTest::newRow("main window named to the style manager") << "registered";
    QTest::newRow("a QMainWindow") << "qmainwindow";
    QTest::newRow("nothing: the screen") << "none";
}

// Runs the dialog with one possible anchor at a time and compares the centre of its content with
// the centre of that anchor.
void tst_KiteDialog::execCentres()
{
    QFETCH(QString, anchor);
    // The two windows lie apart so that the centre tells which one was used. With 8 pixel margins
    // the host's content is centred at (298, 238), and the main window at (500, 250).
    auto host = std::make_unique<KiteWindow>(QStringLiteral("host"));
    host->SetContentFixedSize(500, 400);
    host->setGeometry(40, 30, 516, 416);
    auto mainWindow = std::make_unique<QMainWindow>();
    mainWindow->setGeometry(300, 100, 400, 300);
    if (anchor == "parent" || anchor == "registered")
        host->show();
    if (anchor == "registered")
        KiteStyleManager::Instance()->SetMainWindow(host.get());
    // In the other rows the main window is destroyed, not just left hidden, so that no search
    // through the top-level widgets can find it.
    if (anchor == "qmainwindow")
        mainWindow->show();
    else
        mainWindow.reset();

    // Declared after the host so that it is destroyed first. In the "parent" row the host would
    // otherwise delete this stack object as its child.
    CountingDialog dialog(anchor == "parent" ? host.get() : nullptr);
    dialog.SetContentFixedSize(300, 200);
    QPoint centre;
    QCOMPARE(execWith(dialog, [&] {
                 centre = contentCentre(dialog);
                 dialog.done(1);
             }),
             1);
    // The style manager outlives this test, so the host is taken back before it is destroyed, and
    // before the comparisons below, which leave the function when they fail.
    KiteStyleManager::Instance()->SetMainWindow(nullptr);
    if (anchor == "parent" || anchor == "registered") {
        QCOMPARE(centre, contentCentre(*host));
    } else if (anchor == "qmainwindow") {
        QCOMPARE(centre, mainWindow->mapToGlobal(QPoint(200, 150)));
    } else {
        // Without an anchor the content centre lies 8 pixels left of and above the centre of the
        // available area: for an area of 800 x 600 at the origin, (392, 292) rather than (400,
        // 300).
        const QRect area = dialog.screen()->availableGeometry();
        QCOMPARE(centre, area.topLeft() + QPoint(area.width() / 2, area.height() / 2)
                             - QPoint(8, 8));
    }
}

// Creates the application object and runs the private slots. The moc file is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(tst_KiteDialog)
#include "tst_kitedialog.moc"

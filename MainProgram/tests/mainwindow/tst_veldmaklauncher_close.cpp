// The main window's close: the top bar's close request with the exit confirmation and the
// first-time close choice, the close event's order, and what ends the event loop and what
// does not. Offscreen, with recording views and the settings store in a folder of the test.
#include "LauncherWindowKit.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"

#include "CommonWidget/configclosedialog.h"
#include "Setting/NxSDKSetting.h"

#include "KiteTextBrowser.h"
#include "KiteWindow.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QtTest>

namespace {

// Drives a VeldmakLauncher with recording views through its close paths and checks what happened
// to the window, what was reported and what was stored. A typical test writes the two close
// settings, builds the kit and the window, shows it, emits the top bar's close signal and reads
// the result through outcomeOf(). The settings singleton and the toast layer's shutdown flag
// belong to the process, not to a window, so tests that depend on the settings write them first
// and closeEventOrder() runs before any other test.
const QString kDownloadBody =
    QStringLiteral("Exiting the launcher now will stop the game download. Are you sure you want to exit?");
// Expected when the game resource state is 10 or 11; the other states tested, 4 and 0, expect the
// download text above.
const QString kProgressBody = QStringLiteral("Exiting now will not save the current download and installation "
                                             "progress. Are you sure you want to exit?");

QString translated(const QString &key)
{
    // The dialog's text is compared with the result of the same lookup, so the check does not
    // depend on which language is loaded.
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// Lets a test call the close event with an event of its choice.
class OpenLauncher : public VeldmakLauncher
{
public:
    using VeldmakLauncher::VeldmakLauncher;
    // QWidget::closeEvent is protected, so only a subclass can hand the window an event directly,
    // here a null one that Qt itself would not send.
    void closeWith(QCloseEvent *event) { closeEvent(event); }
};

// directClose true means the close request exits and false means it goes to the tray; firstStart
// true means the user is still to be asked. Both live in a process-wide singleton and stay set for
// the tests that follow.
void setCloseSettings(bool directClose, bool firstStart)
{
    NxSDKSetting::instance()->setDirectClose(directClose);
    NxSDKSetting::instance()->setFirstStart(firstStart);
}

// A dialog with a parent is still a top-level widget, so it shows up here. The visibility check
// skips one that was closed but is still waiting for its deferred deletion.
QWidget *openExitConfirmation()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->objectName() == QLatin1String("infodlg") && top->isVisible())
            return top;
    }
    return nullptr;
}

// What became of the window after a close request.
QString outcomeOf(const LauncherWindowKit &kit, const QWidget &window)
{
    // The confirmation is looked for first because the window beneath it is still visible and
    // would otherwise read as unchanged.
    if (openExitConfirmation())
        return QStringLiteral("confirmation");
    // A -300 load step is taken as the sign that the close event ran. Visibility is reported with
    // it, so a close that left the window on screen gets its own answer.
    if (kit.loadSteps().contains(-300))
        return window.isVisible() ? QStringLiteral("closed but visible") : QStringLiteral("closed");
    // Must come before the minimised check: a minimised window still counts as visible in Qt,
    // while a hidden one may keep its minimised state.
    if (!window.isVisible())
        return QStringLiteral("hidden");
    if (window.isMinimized())
        return QStringLiteral("minimised");
    return QStringLiteral("unchanged");
}

// Takes an open exit confirmation away, so the next test starts without one.
void closeLeftovers()
{
    // A closed dialog is no longer visible, so each round finds the next one and the loop ends
    // when none is left. The single turn of the event loop afterwards lets delete-on-close dialogs
    // really go.
    while (QWidget *dialog = openExitConfirmation())
        dialog->close();
    QTest::qWait(0);
}

// Fails the event loop after a while, so a test that does not end it does not hang.
void armWatchdog(QObject *context)
{
    // 99 differs from the exit codes 0 and 7 that the tests expect, so a loop that nobody ends
    // fails the comparison after ten seconds.
    QTimer::singleShot(10000, context, [] { QCoreApplication::exit(99); });
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, so moving a slot changes which
// test meets the process state first. A slot ending in _data fills the table for its namesake,
// which then runs once for each row.
class TestVeldmakLauncherClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    // First: the toast layer's shutdown cannot be undone in this process.
    void closeEventOrder();
    void closeRequest_data();
    void closeRequest();
    void exitConfirmation_data();
    void exitConfirmation();
    void nullCloseEvent();
    void noContentPageNoClose();
    void hidingClosesTheCloseChoice();
    void directCloseEndsTheEventLoop();
    void parentlessDialogKeepsTheLoop();
    void otherCloseSlots();
};

void TestVeldmakLauncherClose::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

// Runs after every row, also when a check has failed and returned early. The rows that end in
// "confirmation" leave the dialog open on purpose and rely on this.
void TestVeldmakLauncherClose::cleanup()
{
    closeLeftovers();
}

void TestVeldmakLauncherClose::closeRequest_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("directClose");
    QTest::addColumn<bool>("firstStart");
    // The close-choice dialog: "tray" or "exit" confirmed (result 1), "x" its title close
    // button (result 2); empty when it is not expected.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("firstStartAfter");

    // With the first start over and directClose false, the request only hides the window. The next
    // row differs in the tray alone: without one there would be no way back to a hidden window, so
    // it is minimised.
    QTest::newRow("to tray") << false << false << false << "" << true << "hidden" << false;
    QTest::newRow("to tray without tray") << false << false << false << "" << false << "minimised" << false;
    QTest::newRow("exit") << false << true << false << "" << true << "closed" << false;
    // Going to the tray does not end the download, so no confirmation is expected; the next row
    // exits and needs one.
    QTest::newRow("downloading, to tray") << true << false << false << "" << true << "hidden" << false;
    QTest::newRow("downloading, exit") << true << true << false << "" << true << "confirmation" << false;
    // The confirmation comes before the first-time choice: the choice is never shown, so
    // firstStart is still true afterwards.
    QTest::newRow("downloading, exit, first") << true << true << true << "" << true << "confirmation" << true;
    QTest::newRow("first, tray chosen") << false << false << true << "tray" << true << "hidden" << false;
    QTest::newRow("first, tray chosen, no tray") << false << false << true << "tray" << false << "minimised" << false;
    QTest::newRow("first, exit chosen") << false << false << true << "exit" << true << "closed" << false;
    // Closing the choice with its title button cancels the request. Nothing is stored, so the
    // question comes again next time, and in the next row a stored exit does not override that.
    QTest::newRow("first, closed") << false << false << true << "x" << true << "unchanged" << true;
    QTest::newRow("first, exit stored, closed") << false << true << true << "x" << true << "unchanged" << true;
    QTest::newRow("downloading, first, tray chosen") << true << false << true << "tray" << true << "hidden" << false;
    QTest::newRow("downloading, first, closed") << true << false << true << "x" << true << "unchanged" << true;
}

void TestVeldmakLauncherClose::closeRequest()
{
    QFETCH(bool, downloading);
    QFETCH(bool, directClose);
    QFETCH(bool, firstStart);
    QFETCH(QString, dialog);
    QFETCH(bool, tray);
    QFETCH(QString, outcome);
    QFETCH(bool, firstStartAfter);

    setCloseSettings(directClose, firstStart);
    LauncherWindowKit kit;
    kit.trayAvailable = tray;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    kit.views().contentPage()->setDownloading(downloading);
    MessageLog messages;

    ModalDialogDriver driver(QStringLiteral("VeldmakLauncher"));
    // In the "tray" rows directClose is stored as false and the dialog opens on that choice, so
    // confirming is enough. "exit" has to select the other option first. The last branch also
    // prepares a click for rows without a dialog, but the driver is not started for them.
    if (dialog == QLatin1String("tray"))
        driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
    else if (dialog == QLatin1String("exit"))
        driver.click(QStringLiteral("NxConfigCloseDialog_m_directClose"))
            .click(QStringLiteral("dialog_default_buttons_default_yes_"));
    else
        driver.click(QStringLiteral("KiteWindow_closebtn"));
    // The driver has to be running before the signal is emitted: the choice dialog is modal and
    // the emit does not return until it has been answered.
    if (!dialog.isEmpty())
        driver.start();

    emit kit.views().topBar()->WindowCloseEvent(true);
    if (!dialog.isEmpty())
        QVERIFY2(driver.finished(), qPrintable(driver.failure()));

    QVERIFY(messages.contains(QStringLiteral("m_topBarWidget  WindowCloseEvent ")));
    QCOMPARE(outcomeOf(kit, *window), outcome);
    QCOMPARE(NxSDKSetting::instance()->isFirstStart(), firstStartAfter);
    // The dialog reports its own close_panel events after the window's "explore".
    QCOMPARE(kit.homeEvents(QStringLiteral("close_panel")).value(0),
             dialog.isEmpty() ? QString() : QStringLiteral("explore"));
    // value(0) of an empty list is an empty string, so the comparison above would also accept an
    // event with empty text. Here the list itself must be empty.
    if (dialog.isEmpty())
        QCOMPARE(kit.homeEvents(QStringLiteral("close_panel")), QStringList());
    // This line is logged when the choice ends without an answer, which among these rows happens
    // only for the title button.
    QCOMPARE(messages.contains(QStringLiteral("NxConfigCloseDialog closeClicked or mainwindow is not visible")),
             dialog == QLatin1String("x"));
    // The dialog is gone once the request is over.
    QVERIFY(window->findChildren<NxConfigCloseDialog *>().isEmpty());
}

void TestVeldmakLauncherClose::exitConfirmation_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("closes");
    // The button names run against their meaning here: "no" confirms the exit and "yes" cancels
    // it. In the close-choice dialog the "yes" button is the one that confirms.
    const QString confirm = QStringLiteral("dialog_default_buttons_default_no_");
    const QString cancel = QStringLiteral("dialog_default_buttons_default_yes_");
    const QString titleClose = QStringLiteral("KiteWindow_closebtn");
    // Four states with three buttons each give twelve rows. For example, "10, cancel" expects the
    // progress text, the event click_cancel and a window that stays open.
    for (const int state : {10, 11, 4, 0}) {
        const QString body = state == 10 || state == 11 ? kProgressBody : kDownloadBody;
        const QByteArray name = QByteArray::number(state);
        QTest::newRow(name + ", confirm") << state << confirm << body << "click_confirm" << true;
        QTest::newRow(name + ", cancel") << state << cancel << body << "click_cancel" << false;
        QTest::newRow(name + ", title close") << state << titleClose << body << "click_x" << false;
    }
}

void TestVeldmakLauncherClose::exitConfirmation()
{
    QFETCH(int, state);
    QFETCH(QString, button);
    QFETCH(QString, body);
    QFETCH(QString, event);
    QFETCH(bool, closes);

    // Direct close with the first start over, plus a running download, is the combination that
    // leads straight to the confirmation.
    setCloseSettings(true, false);
    LauncherWindowKit kit;
    kit.game().setGameResourceState(state);
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    kit.views().contentPage()->setDownloading(true);
    MessageLog messages;

    emit kit.views().topBar()->WindowCloseEvent(false);
    // The emit has returned with the dialog still open, so unlike the close choice it does not
    // block and needs no driver. The QPointer turns null when the dialog is deleted, which is
    // waited for below.
    QPointer<QWidget> dialog = openExitConfirmation();
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), window.get());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    // Opening the dialog reports "explore" once; the button pressed later adds the second and last
    // entry.
    QCOMPARE(kit.homeEvents(QStringLiteral("close_update_panel")), QStringList{QStringLiteral("explore")});
    const bool progress = state == 10 || state == 11;
    QCOMPARE(messages.contains(QStringLiteral("exit GameControllerState_GameDownloading")), !progress);
    if (progress)
        QVERIFY(messages.contains(QStringLiteral("exit GameControllerState %1").arg(state)));
    auto *text = dialog->findChild<kite_components::KiteTextBrowser *>(QStringLiteral("small_dialog_text_browser"));
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), translated(body));
    QTest::qWait(0);

    auto *pressed = dialog->findChild<QAbstractButton *>(button);
    QVERIFY(ModalDialogDriver::clickButton(pressed));
    // Delete-on-close removes the dialog only when the event loop turns, so this waits instead of
    // checking at once.
    QTRY_VERIFY(!dialog);
    QCOMPARE(kit.homeEvents(QStringLiteral("close_update_panel")),
             (QStringList{QStringLiteral("explore"), event}));
    QCOMPARE(outcomeOf(kit, *window), closes ? QStringLiteral("closed") : QStringLiteral("unchanged"));
}

void TestVeldmakLauncherClose::closeEventOrder()
{
    setCloseSettings(false, false);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    MessageLog messages;
    kit.log().clear();
    // A precondition as much as a check: it fails if an earlier test in this process has already
    // closed a window.
    QVERIFY(!kite_components::ToastWidget::isApplicationShuttingDown());
    // A marker written by the test itself. The entries after it in the comparison below were
    // therefore made during close(), not while the window was being set up.
    kit.log().record(QStringLiteral("close()"));
    // Building and showing the window has already sent events, so only those past this count
    // belong to the close.
    const auto before = kit.sink().events().size();
    QVERIFY(window->close());
    const QList<RecordingEventSink::Event> events = kit.sink().events().mid(before);
    // The toast layer was already shutting down when the exit report went out.
    QVERIFY(kit.toastShutDownAtExitReport());
    // The whole list is compared, so order and number both count: the exit report goes out, the
    // sink is flushed, and only then is the content page cleaned up.
    QCOMPARE(kit.log().calls(), QStringList({QStringLiteral("close()"),
                                             QStringLiteral("report.onExit(app_lifecycle,300)"),
                                             QStringLiteral("flush()"),
                                             QStringLiteral("content.cleanupBeforeExit()")}));
    QCOMPARE(events.size(), 1);
    QVERIFY(events.first().onExit);
    QVERIFY(!window->isVisible());
    QCOMPARE(messages.messages().filter(QStringLiteral("[closeEvent]")),
             QStringList({QStringLiteral("VeldmakLauncher [closeEvent]"),
                          QStringLiteral("[closeEvent] closeEvent accept")}));
}

void TestVeldmakLauncherClose::nullCloseEvent()
{
    LauncherWindowKit kit;
    // Built by hand because the test needs the subclass. It still gets the kit's views and system,
    // so the kit records what this window does.
    auto window = std::make_unique<OpenLauncher>(QStringLiteral("en_US"), nullptr, kit.sharedViews(), kit.system());
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    kit.log().clear();
    const auto before = kit.sink().events().size();
    MessageLog messages;
    window->closeWith(nullptr);
    QCOMPARE(messages.messages(), QStringList({QStringLiteral("VeldmakLauncher [closeEvent]"),
                                               QStringLiteral("[closeEvent] closeEvent is nullptr")}));
    // A null event ends the close handler after its two log lines: no report, no cleanup, and the
    // window stays open.
    QCOMPARE(kit.sink().events().size(), before);
    QCOMPARE(kit.log().calls(), QStringList());
    QVERIFY(window->isVisible());
}

void TestVeldmakLauncherClose::noContentPageNoClose()
{
    class NoPage : public RecordingViewFactory
    {
    public:
        // A factory may return null for the content page, and the window must be able to live
        // without one.
        ContentPageView *createContentPage(const QString &, QWidget *) override { return nullptr; }
    };
    // With a content page these settings would bring up the first-time choice. Without one the
    // request stops before that, so no panel event is sent and firstStart stays true.
    setCloseSettings(true, true);
    LauncherWindowKit kit;
    auto views = std::make_shared<NoPage>();
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, views, kit.system());
    QVERIFY(LauncherWindowKit::showAndExpose(window));
    MessageLog messages;
    emit views->topBar()->WindowCloseEvent(true);
    QVERIFY(messages.contains(QStringLiteral("m_topBarWidget  WindowCloseEvent ")));
    QVERIFY(window.isVisible());
    QVERIFY(!openExitConfirmation());
    QCOMPARE(kit.homeEvents(QStringLiteral("close_panel")), QStringList());
    QVERIFY(NxSDKSetting::instance()->isFirstStart());
    // The rest of the column still stands.
    QCOMPARE(views->topBar()->height(), 52);
}

void TestVeldmakLauncherClose::hidingClosesTheCloseChoice()
{
    setCloseSettings(false, true);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    MessageLog messages;
    ModalDialogDriver driver(QStringLiteral("VeldmakLauncher"));
    // Instead of pressing a button, the driver hides the main window while the choice is open. The
    // dialog has to end by itself, otherwise the emit below would not return.
    driver.then([&window](QWidget *) { window->hide(); });
    driver.start();
    emit kit.views().topBar()->WindowCloseEvent(true);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QVERIFY(messages.contains(QStringLiteral("NxConfigCloseDialog closeClicked or mainwindow is not visible")));
    // Losing the window counts as no answer, just like the title button, so the user will be asked
    // again.
    QVERIFY(NxSDKSetting::instance()->isFirstStart());
    QVERIFY(!window->isVisible());
    QCOMPARE(outcomeOf(kit, *window), QStringLiteral("hidden"));
}

void TestVeldmakLauncherClose::directCloseEndsTheEventLoop()
{
    setCloseSettings(true, false);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // The request waits for the loop's first turn, because quitting has no effect on a loop that
    // has not started.
    QTimer::singleShot(0, window.get(), [&kit] { emit kit.views().topBar()->WindowCloseEvent(true); });
    armWatchdog(this);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(outcomeOf(kit, *window), QStringLiteral("closed"));
}

void TestVeldmakLauncherClose::parentlessDialogKeepsTheLoop()
{
    setCloseSettings(false, false);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    emit kit.views().topBar()->WindowCloseEvent(true);
    QCOMPARE(outcomeOf(kit, *window), QStringLiteral("hidden"));

    // The only visible window, without a parent, closes; the loop goes on until told to end.
    kite_components::KiteWindow stray(QStringLiteral("stray"));
    // The stray window closes after 20 ms and exit(7) follows at 200 ms. If closing the last
    // visible window ended the loop, exec() would return 0 at about 20 ms instead of 7. The timers
    // use the window as context, so none outlives it.
    QTimer::singleShot(0, &stray, [&stray] {
        stray.show();
        QTimer::singleShot(20, &stray, [&stray] { stray.close(); });
        QTimer::singleShot(200, &stray, [] { QCoreApplication::exit(7); });
    });
    armWatchdog(this);
    QCOMPARE(QCoreApplication::exec(), 7);
    QVERIFY(!stray.isVisible());
    QCOMPARE(outcomeOf(kit, *window), QStringLiteral("hidden"));
}

void TestVeldmakLauncherClose::otherCloseSlots()
{
    setCloseSettings(false, false);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    MessageLog messages;
    // The window is hidden, not closed, when the game process has started. The log line carries a
    // different name from the slot, so a search for the slot's name will not find it.
    window->onProcessStarted(true);
    QVERIFY(!window->isVisible());
    QVERIFY(messages.contains(QStringLiteral("[onExecuteProcessFinished] true")));
    QCOMPARE(outcomeOf(kit, *window), QStringLiteral("hidden"));

    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // This slot closes the window although the stored setting says tray, so it does not go through
    // the choice made for the top bar's request.
    window->onWindowClose(false);
    QVERIFY(messages.contains(QStringLiteral("[onWindowClose] false")));
    QCOMPARE(outcomeOf(kit, *window), QStringLiteral("closed"));
}

// Provides main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_MAIN(TestVeldmakLauncherClose)
#include "tst_veldmaklauncher_close.moc"

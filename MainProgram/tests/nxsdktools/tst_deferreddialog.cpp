// Work that waits until the main window is on screen, on real main windows with recording
// views: at once when the window shows, deferred while it is hidden or minimised, replaced by a
// later deferral, and dropped with its window.
#include "NxSDKTools/DeferredUntilMainReadyForDialogHelper.h"
#include "NxSDKTools/NxSDKTools.h"

#include "LauncherWindowKit.h"

#include <QShowEvent>
#include <QtTest>

namespace {

// The helpers still alive once deferred deletions have run.
int livingHelpers(QWidget &window)
{
    // A helper that has finished through deleteLater stays a child of the window until its
    // DeferredDelete event is delivered. Without this flush the count below would include helpers
    // that are already done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(window.findChildren<DeferredUntilMainReadyForDialogHelper *>().size());
}

// Delivers the two events straight to the window without changing its real state, so a minimised
// window still reports itself as minimised while the helper sees a show and an activation.
void sendShowAndActivate(QWidget &window)
{
    QShowEvent show;
    QCoreApplication::sendEvent(&window, &show);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
}

} // namespace

class TestDeferredDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsAtOnceWhenOnScreen();
    void runsAtOnceWithoutMainWindow_data();
    void runsAtOnceWithoutMainWindow();
    void emptyCallbackIsIgnored();
    void minimisedKeepsTheLastDeferral();
    void hiddenRunsOnceWhenShown();
    void laterDeferralAfterFiring();
    void droppedWithItsWindow();
    void deferWithoutWindow();
};

void TestDeferredDialog::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

void TestDeferredDialog::runsAtOnceWhenOnScreen()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // The context is a widget inside the window, so the call must first find the main window from
    // it before it can judge whether that window is on screen.
    auto *child = new QWidget(window->GetWindowContentFrame());
    int runs = 0;
    // The count is checked right after the call with no event processing between, so the callback
    // has to run inside the call itself.
    NxSDKTools::runWhenMainWindowReady(child, [&runs] { ++runs; });
    QCOMPARE(runs, 1);
    QVERIFY(!DeferredUntilMainReadyForDialogHelper::isPending(window.get()));
    // No helper may be left behind, or even created and kept, when the work ran at once.
    QCOMPARE(livingHelpers(*window), 0);
}

void TestDeferredDialog::runsAtOnceWithoutMainWindow_data()
{
    QTest::addColumn<bool>("withContext");
    QTest::newRow("a parentless object") << true;
    QTest::newRow("no context") << false;
}

void TestDeferredDialog::runsAtOnceWithoutMainWindow()
{
    QFETCH(bool, withContext);
    QObject parentless;
    int runs = 0;
    // With no main window there is nothing to wait for, so the work runs at once, both for an
    // object without a window and for null. deferUntilMainWindowReady treats null differently: see
    // deferWithoutWindow.
    NxSDKTools::runWhenMainWindowReady(withContext ? &parentless : nullptr, [&runs] { ++runs; });
    QCOMPARE(runs, 1);
}

void TestDeferredDialog::emptyCallbackIsIgnored()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // The window has not been shown, so a real callback would be deferred here. An empty one must
    // leave neither a pending entry nor a helper.
    NxSDKTools::runWhenMainWindowReady(window.get(), {});
    QVERIFY(!DeferredUntilMainReadyForDialogHelper::isPending(window.get()));
    QCOMPARE(livingHelpers(*window), 0);
}

void TestDeferredDialog::minimisedKeepsTheLastDeferral()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    window->showMinimized();
    // Qt reports a minimised window as visible, so visibility alone does not tell that the window
    // is on screen; the minimised state has to be checked as well.
    QVERIFY(window->isVisible());
    QVERIFY(window->isMinimized());
    QStringList runs;
    NxSDKTools::runWhenMainWindowReady(window.get(), [&runs] { runs << QStringLiteral("first"); });
    // The second deferral takes the place of the first for the same window: one helper remains and
    // "first" is never run.
    NxSDKTools::runWhenMainWindowReady(window.get(), [&runs] { runs << QStringLiteral("second"); });
    QVERIFY(DeferredUntilMainReadyForDialogHelper::isPending(window.get()));
    QCOMPARE(livingHelpers(*window), 1);

    // Still minimised: a show and an activation change nothing.
    sendShowAndActivate(*window);
    QCOMPARE(runs, QStringList());

    // Leaving the minimised state fires the callback within this call; the next line checks it
    // without running the event loop.
    window->setWindowState(Qt::WindowNoState);
    QCOMPARE(runs, QStringList{QStringLiteral("second")});
    QVERIFY(!DeferredUntilMainReadyForDialogHelper::isPending(window.get()));
    // Events and another minimise and restore follow after firing. A helper that still listened
    // would append "second" again.
    sendShowAndActivate(*window);
    window->setWindowState(Qt::WindowMinimized);
    window->setWindowState(Qt::WindowNoState);
    QCOMPARE(runs, QStringList{QStringLiteral("second")});
    QCOMPARE(livingHelpers(*window), 0);
}

void TestDeferredDialog::hiddenRunsOnceWhenShown()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    int runs = 0;
    // The window exists but has not been shown yet, so the callback waits for the first show.
    NxSDKTools::runWhenMainWindowReady(window.get(), [&runs] { ++runs; });
    QCOMPARE(runs, 0);
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QCOMPARE(runs, 1);
    // Hiding and showing again must not repeat the work: the count stays at 1.
    window->hide();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QCOMPARE(runs, 1);
    QCOMPARE(livingHelpers(*window), 0);
}

void TestDeferredDialog::laterDeferralAfterFiring()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    int first = 0;
    int second = 0;
    NxSDKTools::runWhenMainWindowReady(window.get(), [&first] { ++first; });
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // The window is hidden before the second deferral so that it has to wait too. This shows that
    // a helper which has fired does not block a new one for the same window.
    window->hide();
    NxSDKTools::runWhenMainWindowReady(window.get(), [&second] { ++second; });
    QVERIFY(DeferredUntilMainReadyForDialogHelper::isPending(window.get()));
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // The second show runs only the new callback; the first stays at one run.
    QCOMPARE(first, 1);
    QCOMPARE(second, 1);
    QCOMPARE(livingHelpers(*window), 0);
}

void TestDeferredDialog::droppedWithItsWindow()
{
    LauncherWindowKit kit;
    auto window = kit.makeWindow();
    int runs = 0;
    NxSDKTools::runWhenMainWindowReady(window.get(), [&runs] { ++runs; });
    // The address is kept for the query after the window is gone. From then on it dangles, so
    // isPending must use it as a key and not look into the widget.
    const QWidget *gone = window.get();
    QVERIFY(DeferredUntilMainReadyForDialogHelper::isPending(gone));
    window.reset();
    QVERIFY(!DeferredUntilMainReadyForDialogHelper::isPending(gone));
    // Deferred deletions and then all other posted events are delivered, so a callback that had
    // been queued for later would run here and be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

void TestDeferredDialog::deferWithoutWindow()
{
    int runs = 0;
    // An explicit deferral with no window is dropped, not run at once as runWhenMainWindowReady
    // does, because there is no window whose appearing could start it.
    NxSDKTools::deferUntilMainWindowReady(nullptr, [&runs] { ++runs; });
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TestDeferredDialog)
#include "tst_deferreddialog.moc"

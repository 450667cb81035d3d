// The uninstaller window: its two options, dragging, the title buttons by page, and the tip
// that the installer was blocked.
#include "UninstallerTestAccess.h"
#include "VeldmakLauncherUninstaller.h"

#include "InstallerProtocol.h"
#include "LocalServerMessages.h"
#include "KiteSmallInformationDialog.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QLocalServer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kite_components::KiteSmallInformationDialog;

namespace {

// Both parameters must match. An event without one of them reads as an empty string there and is
// not counted.
int countOf(const RecordingEventSink &sink, const QString &category, const QString &subCategory)
{
    int count = 0;
    for (const RecordingEventSink::Event &event : sink.events()) {
        if (event.params.value(QStringLiteral("category")).toString() == category
            && event.params.value(QStringLiteral("sub_category")).toString() == subCategory)
            ++count;
    }
    return count;
}

// Sends a mouse event in the window's own coordinates.
void sendMouse(QWidget &window, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Worked out from the window's position at the time of the call, so a move event sent before
    // the window has moved carries the true distance from the press.
    const QPointF global = window.mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    // sendEvent() delivers at once and to the window itself, even where a child widget covers the
    // point, so the caller can check the result on its next line.
    QCoreApplication::sendEvent(&window, &event);
}

// The search covers children at every depth, and the object name separates this tip from other
// dialogs of the same class. A tip that is hidden but not yet deleted still counts.
QList<KiteSmallInformationDialog *> runningTips(QWidget &window)
{
    QList<KiteSmallInformationDialog *> tips;
    for (KiteSmallInformationDialog *dialog : window.findChildren<KiteSmallInformationDialog *>()) {
        if (dialog->objectName() == QLatin1String("InstallCallUninstallDialog"))
            tips << dialog;
    }
    return tips;
}

} // namespace

class UninstallerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // init() and cleanup() run around each test function, and around each data row of one, so no
    // row sees the options, events or registry values of the row before.
    void init();
    void cleanup();
    void startsOnTheChoosePage();
    void options_data();
    void options();
    void drag_data();
    void drag();
    void titleButtons_data();
    void titleButtons();
    void closeOnTheChoosePageEndsWithoutFinishing();
    void finishedButton();
    void runningTipOnce();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<RecordingEventSink> m_events;
    // A socket address holds 108 bytes: the sockets live in a short folder.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void UninstallerWindowTest::initTestCase()
{
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vmu-XXXXXX"));
    QVERIFY(m_runtime->isValid());
}

void UninstallerWindowTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_events = std::make_unique<RecordingEventSink>();
    // The language has to be set before a test builds its window, as the texts are compared in
    // English.
    qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
}

void UninstallerWindowTest::cleanup()
{
    // The reverse of the order in init(): the sink goes while its environment still exists.
    m_events.reset();
    m_env.reset();
}

void UninstallerWindowTest::startsOnTheChoosePage()
{
    VeldmakLauncherUninstaller window;
    UninstallerTestAccess access(window);
    // The comparison is exact, so the space at the end belongs to the name; a lookup by object
    // name needs it too.
    QCOMPARE(window.objectName(), QStringLiteral("VeldmakLauncherUninstaller "));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(access.page(), 0);
    QVERIFY(!access.userDataCheck()->isChecked());
    QVERIFY(!access.gameResourceCheck()->isChecked());
    QVERIFY(access.gameResourceCheck()->isCheckable());
    QVERIFY(!access.removeGame());
    QVERIFY(!access.removeUserData());
    QVERIFY(!access.deleteFinished());
    // The closing text is already in place on a new window, before any page change.
    QCOMPARE(access.completionLabel()->text(), QStringLiteral("Uninstallation completed"));
}

// Removing the game includes removing the user data: switching the game option on checks the
// user-data box and disables it. Switching it off enables the box again but leaves it checked. No
// row clicks the box while it is disabled.
void UninstallerWindowTest::options_data()
{
    // Clicks in order: "u" the user-data option, "g" the game option.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("userChecked");
    QTest::addColumn<bool>("userEnabled");
    QTest::addColumn<bool>("removeGame");
    QTest::addColumn<bool>("removeUserData");
    QTest::newRow("user data") << "u" << true << true << false << true;
    QTest::newRow("user data twice") << "uu" << false << true << false << false;
    QTest::newRow("game") << "g" << true << false << true << true;
    // First click: game on, user data checked and locked. Second click: game off, user data
    // unlocked but still checked, so removeUserData stays true. The next row needs one more click
    // to clear it.
    QTest::newRow("game on and off") << "gg" << true << true << false << true;
    QTest::newRow("game off, then user data off") << "ggu" << false << true << false << false;
    // The game option sets the box rather than toggling it: user data chosen beforehand stays
    // chosen.
    QTest::newRow("user data, then game") << "ug" << true << false << true << true;
}

void UninstallerWindowTest::options()
{
    QFETCH(QString, clicks);
    QFETCH(bool, userChecked);
    QFETCH(bool, userEnabled);
    QFETCH(bool, removeGame);
    QFETCH(bool, removeUserData);
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UninstallerTestAccess access(window);
    for (const QChar click : clicks) {
        // Any letter other than "u" counts as the game option. The casts give both branches one
        // pointer type.
        QWidget *option = click == QLatin1Char('u') ? static_cast<QWidget *>(access.userDataCheck())
                                                    : static_cast<QWidget *>(access.gameResourceCheck());
        QTest::mouseClick(option, Qt::LeftButton);
        // Past the widget set's click cooldown, so each click counts.
        QTest::qWait(600);
    }
    // The boxes and the stored choices are checked separately, since a box could show one thing
    // while the window keeps another.
    QCOMPARE(access.userDataCheck()->isChecked(), userChecked);
    QCOMPARE(access.userDataCheck()->isEnabled(), userEnabled);
    QCOMPARE(access.removeGame(), removeGame);
    QCOMPARE(access.removeUserData(), removeUserData);
}

// The strip that drags the window reaches from y 0 to y 30, both included; the rows at 30 and 31
// hold that edge.
void UninstallerWindowTest::drag_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("y 0") << 0 << true;
    QTest::newRow("y 30") << 30 << true;
    QTest::newRow("y 31") << 31 << false;
    QTest::newRow("y 300") << 300 << false;
}

void UninstallerWindowTest::drag()
{
    QFETCH(int, y);
    QFETCH(bool, drags);
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UninstallerTestAccess access(window);
    // Taken only after the window is exposed, so that its first placement is not mistaken for a
    // drag.
    const QPoint start = window.pos();
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, y), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(access.dragging(), drags);
    // As in a real move event, no button caused it and the held one stands in the set of buttons.
    sendMouse(window, QEvent::MouseMove, QPoint(150, y + 40), Qt::NoButton, Qt::LeftButton);
    // From (100, y) to (150, y + 40) the pointer goes 50 right and 40 down, and the window must
    // follow by just that. A press below the strip leaves it where it was.
    QCOMPARE(window.pos(), drags ? start + QPoint(50, 40) : start);
    sendMouse(window, QEvent::MouseButtonRelease, QPoint(150, y + 40), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!access.dragging());
}

// Two rows for each of three pages. Closing reports "click_x" on page 0 but "unload_end_close" on
// pages 1 and 2, while minimising reports "click_small" on all three. Closing page 1, for example,
// expects "unload_progress" with "unload_end_close".
void UninstallerWindowTest::titleButtons_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("subCategory");
    // The position in this array is the page number, so its order must follow that of the pages.
    const char *categories[] = {"unload_panel", "unload_progress", "unload_over_panel"};
    for (int page = 0; page < 3; ++page) {
        QTest::addRow("page %d close", page) << page << true << categories[page]
                                             << (page == 0 ? "click_x" : "unload_end_close");
        QTest::addRow("page %d minimise", page) << page << false << categories[page] << "click_small";
    }
}

void UninstallerWindowTest::titleButtons()
{
    QFETCH(int, page);
    QFETCH(bool, close);
    QFETCH(QString, category);
    QFETCH(QString, subCategory);
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UninstallerTestAccess access(window);
    // Goes straight to the page without running a removal.
    access.showPage(page);
    // Emptied after the window and page are up, so that the single event counted below can come
    // only from the click.
    m_events->clear();
    QTest::mouseClick(close ? access.closeButton() : access.minimizeButton(), Qt::LeftButton);
    QCOMPARE(m_events->events().size(), 1);
    QCOMPARE(m_events->last().name, QStringLiteral("installer"));
    QCOMPARE(countOf(*m_events, category, subCategory), 1);
    // Closing must have hidden the window by the time the click returns. The minimised state may
    // arrive later from the window system, so it is polled.
    if (close)
        QVERIFY(!window.isVisible());
    else
        QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);
}

void UninstallerWindowTest::closeOnTheChoosePageEndsWithoutFinishing()
{
    // Written before the window is built, so the check at the end covers its construction as well
    // as the closing.
    QVERIFY(CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("InstallPath"), QStringLiteral("/opt/kept")));
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UninstallerTestAccess access(window);
    QTest::mouseClick(access.closeButton(), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QVERIFY(!access.deleteFinished());
    // The uninstall entry it would empty at the end is untouched.
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("InstallPath")).toString(),
             QStringLiteral("/opt/kept"));
}

void UninstallerWindowTest::finishedButton()
{
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UninstallerTestAccess access(window);
    // The finishing steps hand this program to a script that removes it once it ends: a stand-in
    // keeps the test binary.
    access.setProgramPath(m_runtime->filePath(QStringLiteral("Uninstaller")));
    access.showPage(2);
    m_events->clear();
    QTest::mouseClick(access.finishedButton(), Qt::LeftButton);
    // The same event as closing page 2 by its title button. Only this pair is counted, and the
    // total is left open, unlike in titleButtons().
    QCOMPARE(countOf(*m_events, QStringLiteral("unload_over_panel"), QStringLiteral("unload_end_close")), 1);
}

void UninstallerWindowTest::runningTipOnce()
{
    // Set before the server is created, because server and sender must both find the socket in
    // this folder.
    m_env->setEnv("VELDMARK_RUNTIME_DIR", m_runtime->filePath(QStringLiteral("rt")));
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Minimised first, so that coming back to the front can be observed.
    window.showMinimized();
    // Declared after the window and therefore destroyed before it: the callback holds the window
    // by reference and must not outlive it.
    std::unique_ptr<QLocalServer> server(
        createLocalServer(&window, InstallerRole::Uninstaller, [&window] { window.showRunningTip(); }));
    QVERIFY(server->isListening());
    const QString name = QString::fromLatin1(installer_protocol::kUninstallServer);

    QVERIFY(installer_protocol::deliverKeyword(name, installer_protocol::kShowMessageAndActive));
    // The server lives in this thread and needs its event loop to act on the keyword; the polling
    // macro keeps that loop running.
    QTRY_COMPARE_WITH_TIMEOUT(runningTips(window).size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!(window.windowState() & Qt::WindowMinimized), 20000);
    KiteSmallInformationDialog *tip = runningTips(window).first();
    // The tip offers no second answer, only the button that closes it.
    QVERIFY(!tip->GetDefaultButtonNo());
    QCOMPARE(tip->parentWidget(), &window);

    // A second attempt while the tip is open only brings the window to the front.
    window.showMinimized();
    QVERIFY(installer_protocol::deliverKeyword(name, installer_protocol::kShowMessageAndActive));
    QTRY_VERIFY_WITH_TIMEOUT(!(window.windowState() & Qt::WindowMinimized), 20000);
    // The window may come back before a wrongly made second tip appears; the pause gives such a
    // tip time to show up in the count.
    QTest::qWait(200);
    QCOMPARE(runningTips(window).size(), 1);

    // Its button closes it; the next attempt shows a new one.
    QPointer<KiteSmallInformationDialog> first = tip;
    // Emitting the signal stands for pressing the button. The dialog must be destroyed, not just
    // hidden: only then does the QPointer turn null and runningTips() drop it.
    emit tip->sButtonYesClicked();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 20000);
    QVERIFY(installer_protocol::deliverKeyword(name, installer_protocol::kShowMessageAndActive));
    // With the first tip gone, a count of 1 means that a new one was made.
    QTRY_COMPARE_WITH_TIMEOUT(runningTips(window).size(), 1, 20000);
    server->close();
}

QTEST_MAIN(UninstallerWindowTest)
#include "tst_uninstallerwindow.moc"

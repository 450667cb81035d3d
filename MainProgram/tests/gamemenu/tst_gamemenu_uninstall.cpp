// The uninstall confirmation of the game settings window, offscreen over a real main window:
// the click-time values in every event, the busy page before the hand-over, Cancel, and the
// fake game client running from the game folder or elsewhere.
#include "Game/View/gamemenu/gamemenustyle.h"

#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"

#include "GameMenuTestHost.h"

#include <QStackedWidget>
#include <QtTest>

using namespace kite_components;

namespace {

// What the game panel's receiver saw when the confirmed uninstall reached it.
struct HandOver
{
    // A QPointer turns null when the window is deleted, so comparing it later never involves a
    // dangling pointer.
    QPointer<KiteWindow> window;
    QList<int> fedBefore;
    // Stays -1 when there was no hand-over or the window had no page stack.
    int pageBefore = -1;
    bool spinning = false;
    bool closedByTitle = false;
    int count = 0;
};

QStackedWidget *stackOf(KiteWindow *window)
{
    return window ? window->findChild<QStackedWidget *>(QStringLiteral("uninstall_content_stack")) : nullptr;
}

KiteWindow *confirmation(QWidget *dialog)
{
    // The search goes through all descendants and gives null when there is no such window, which
    // the tests use to tell whether the confirmation still exists.
    return dialog->findChild<KiteWindow *>(QStringLiteral("uninstall_ensure_dlg"));
}

KiteIconTextButton *choice(KiteWindow *window, const QString &text)
{
    // Buttons are told apart by their displayed text, so callers depend on the English interface.
    // The first match wins, and null means there is none.
    for (KiteIconTextButton *button : window->findChildren<KiteIconTextButton *>()) {
        if (button->GetText() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestGameMenuUninstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void valuesTakenAtTheClick();
    void confirmHandsOverBusyWindow();
    void runningClient_data();
    void runningClient();

private:
    // Returns null when the dialog or the confirmation didn't open, or when the confirmation
    // wasn't exposed in time. Callers check this before going on.
    KiteWindow *openConfirmation();

    std::unique_ptr<GameMenuTestHost> m_host;
    HandOver m_handOver;
};

void TestGameMenuUninstall::initTestCase()
{
    GameMenuTestHost::prepareProcess();
}

void TestGameMenuUninstall::init()
{
    // Each test and each data row gets its own host and an empty record, so counts and events
    // start from zero.
    m_host = std::make_unique<GameMenuTestHost>();
    QVERIFY(m_host->ready());
    m_host->bindGame();
    m_handOver = HandOver();
}

void TestGameMenuUninstall::cleanup()
{
    // The old host is destroyed here, before init() builds the next one. Assigning over it in
    // init() would let two hosts exist at the same time for a moment.
    m_host.reset();
}

KiteWindow *TestGameMenuUninstall::openConfirmation()
{
    FakeGameStateSource &game = m_host->game();
    // The receiver runs later, after this function has returned. It therefore refers only to the
    // test object and the host's game source, not to anything local.
    GameSettingDialog *dialog = m_host->open([this, &game](KiteWindow *window) {
        m_handOver.window = window;
        m_handOver.fedBefore = game.events();
        QStackedWidget *stack = stackOf(window);
        m_handOver.pageBefore = stack ? stack->currentIndex() : -1;
        auto *spinner = window->findChild<KiteLabel *>(QStringLiteral("uninstall_loading_spinner"));
        m_handOver.spinning = spinner && spinner->IsRotating();
        // The close handler is called last, after the page and the spinner are recorded, since
        // closing could change them. A busy window has to stay visible here.
        window->OnCloseButtonClicked();
        m_handOver.closedByTitle = !window->isVisible();
        ++m_handOver.count;
    });
    if (!dialog)
        return nullptr;
    // click() calls its handlers directly, so the confirmation can be looked up on the next line.
    dialog->findChild<KiteIconTextButton *>(QStringLiteral("GameSettingDialog_uninstallGameBtn"))->click();
    KiteWindow *window = confirmation(dialog);
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

void TestGameMenuUninstall::valuesTakenAtTheClick()
{
    QFile file(m_host->root() + QStringLiteral("/data.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 1536 bytes are 1.5 * 1024, which gives the "1.50KB" expected in the events. Closing the file
    // flushes it, so the full size is on disk before the dialog opens.
    file.write(QByteArray(1536, 'x'));
    file.close();
    KiteWindow *window = openConfirmation();
    QVERIFY(window);
    QCOMPARE(stackOf(window)->currentIndex(), 0);
    FakeGameStateSource::State changed;
    // The version changes while the confirmation is open. The cancel event is sent after this and
    // must still carry 1.2.0, not 9.9.9.
    changed.curGamePackageVersion = QStringLiteral("9.9.9");
    m_host->game().setState(changed);
    // Whatever was recorded while opening is dropped, so the check near the end sees only what
    // Cancel feeds.
    m_host->game().clearEvents();
    choice(window, QStringLiteral("Cancel"))->click();
    // Deferred deletions have to run before the check that the confirmation is gone.
    GameMenuTestHost::deletePosted();

    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("settings"), QStringLiteral("click_unload")},
        {QStringLiteral("unload"), QStringLiteral("explore")},
        {QStringLiteral("unload"), QStringLiteral("click_cancel")},
    };
    for (const auto &[name, sub] : expected) {
        // Only the first event comes from the basic info panel; the other two belong to the unload
        // panel.
        const QString category = name == QLatin1String("settings") ? QStringLiteral("basic_info_panel")
                                                                   : QStringLiteral("unload_panel");
        const QList<RecordingEventSink::Event> events = m_host->events(name, category, sub);
        QCOMPARE(events.size(), 1);
        const QHash<QString, QVariant> &params = events.first().params;
        QCOMPARE(params.value(QStringLiteral("game_version")).toString(), QStringLiteral("1.2.0"));
        QCOMPARE(params.value(QStringLiteral("update_version")).toString(), QStringLiteral("1.3.0"));
        QCOMPARE(params.value(QStringLiteral("size")).toString(), QStringLiteral("1.50KB"));
        QCOMPARE(params.value(QStringLiteral("install_date")).toString(), QStringLiteral("2026-03-01"));
        QCOMPARE(params.value(QStringLiteral("last_play_date")).toString(), QStringLiteral("2026-12-01"));
    }
    QCOMPARE(m_host->game().events(), QList<int>{GameUninstallCanceled});
    QVERIFY(!confirmation(m_host->dialog()));
    QCOMPARE(m_handOver.count, 0);
}

void TestGameMenuUninstall::confirmHandsOverBusyWindow()
{
    KiteWindow *window = openConfirmation();
    QVERIFY(window);
    choice(window, QStringLiteral("Confirm"))->click();

    QCOMPARE(m_handOver.count, 1);
    QCOMPARE(m_handOver.window.data(), window);
    // The state machine is told about the uninstall before the panel receives the window, so the
    // event is already there at the hand-over.
    QCOMPARE(m_handOver.fedBefore, QList<int>{UserClickedUninstall});
    QCOMPARE(m_handOver.pageBefore, 1);
    QVERIFY(m_handOver.spinning);
    QVERIFY(!m_handOver.closedByTitle);
    QCOMPARE(m_host->events(QStringLiteral("unload"), QStringLiteral("unload_panel"), QStringLiteral("click_start")).size(), 1);

    // The panel's refusal brings the confirm page back.
    setUninstallBusyState(window, false);
    QCOMPARE(stackOf(window)->currentIndex(), 0);
    QVERIFY(!window->findChild<KiteLabel *>(QStringLiteral("uninstall_loading_spinner"))->IsRotating());
}

void TestGameMenuUninstall::runningClient_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("blocks");
    // Name and folder count together: the shipping name blocks in the binaries folder but not in
    // the root, where the plain name does. The last row ends in the same path as this one but lies
    // below "Other", so matching the end of a path isn't enough.
    QTest::newRow("shipping client in the binaries folder")
        << "Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping" << true;
    QTest::newRow("client in the root") << "VeldmarkClient" << true;
    QTest::newRow("shipping name in the root itself") << "VeldmarkClient-Win64-Shipping" << false;
    QTest::newRow("same program in another folder") << "Other/Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping"
                                                    << false;
}

void TestGameMenuUninstall::runningClient()
{
    QFETCH(QString, client);
    QFETCH(bool, blocks);
    // The client has to be running before Confirm is clicked, since the outcome depends on it.
    QVERIFY(m_host->startClient(client));
    KiteWindow *window = openConfirmation();
    QVERIFY(window);
    m_host->game().clearEvents();
    choice(window, QStringLiteral("Confirm"))->click();

    auto *tip = window->findChild<KiteSmallInformationDialog *>(QStringLiteral("runningHintdlg"));
    if (!blocks) {
        QVERIFY(!tip);
        QCOMPARE(m_handOver.count, 1);
        return;
    }
    QVERIFY(tip);
    QCOMPARE(m_handOver.count, 0);
    // A blocked uninstall feeds nothing to the game state and leaves the confirm page showing, as
    // if Confirm had not been clicked.
    QVERIFY(m_host->game().events().isEmpty());
    QCOMPARE(stackOf(window)->currentIndex(), 0);
    // Emitting the signal stands in for a click on the hint's button. It reports one cancel, yet
    // the confirmation stays open, unlike after its own Cancel button.
    emit tip->sButtonYesClicked();
    GameMenuTestHost::deletePosted();
    QCOMPARE(m_host->events(QStringLiteral("unload"), QStringLiteral("unload_panel"), QStringLiteral("click_cancel")).size(), 1);
    QVERIFY(confirmation(m_host->dialog()));
}

QTEST_MAIN(TestGameMenuUninstall)
#include "tst_gamemenu_uninstall.moc"

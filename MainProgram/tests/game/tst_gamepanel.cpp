// The game panel offscreen over recording fakes: its children, the locate line by language and
// state, the routing of the model's progress to the status button, the network-loss toast, the
// periodic game-data check, the settings and locate actions, and the uninstall's outcome.
#include "Game/View/gamecontrollerwidget.h"
#include "Game/View/downloadinfowidget.h"

#include "Game/Model/gamestatusmodel.h"
#include "Game/Model/updatestatemachine.h"
#include "Setting/NxSDKSetting.h"

#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include "GamePanelFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

using kite_components::KiteFrame;
using kite_components::KiteStyleManager;
using kite_components::ToastWidget;

namespace {

// Reaches the panel's inner widgets by object name and gives null when there is none, which
// children() uses as its check.
QWidget *child(GameControllerWidget &panel, const QString &name)
{
    return panel.findChild<QWidget *>(name);
}

QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// Looks at direct children only, so labels nested deeper can't be taken for the text. Without
// labels the result is empty.
QString toastText(GameControllerWidget &panel)
{
    // The dot comes first, then the text.
    const QList<kite_components::KiteLabel *> labels =
        ToastWidget::instance(&panel)->findChildren<kite_components::KiteLabel *>(Qt::FindDirectChildrenOnly);
    return labels.isEmpty() ? QString() : labels.last()->GetText();
}

// Changes the style manager's language only; the TranslationManager keeps en_US from initTestCase.
// Tests that want the panel to follow call retranslateUi afterwards.
void setLanguage(const QString &code)
{
    KiteStyleManager::Instance()->SetCurrentLang(code);
}

} // namespace

// Each test drives a fresh panel through the fixture's fakes and reads back what they recorded.
// The language, the toast and the thread pool belong to the whole process, so changes to them have
// to be undone.
class TestGamePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void children();
    void locateWidth_data();
    void locateWidth();
    void locateLineFollowsGetGame();
    void extractionRouting();
    void networkLossToast_data();
    void networkLossToast();
    void periodicGameDataCheck();
    void isDownLoadingFollowsUpdating();
    void settingsButtonOpensMenu();
    void locateRefused();
    void locateAllowed();
    void uninstallSucceeds();
    void uninstallFails();
    void uninstallRefused();

private:
    QTemporaryDir m_programDir;
};

void TestGamePanel::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    setLanguage(QStringLiteral("en_US"));
}

// Runs after each test and data row, also when a check failed and left the function early, so a
// language or toast left behind can't affect the next one.
void TestGamePanel::cleanup()
{
    setLanguage(QStringLiteral("en_US"));
    ToastWidget::instance()->hideToast();
}

void TestGamePanel::children()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    for (const char *name : {"m_downloadInfoWidget", "m_btnsFrame", "m_settingBtn", "m_statusBtn", "m_locateGame",
                             "m_tipLabel", "m_locateGameBtn"})
        QVERIFY2(child(panel, QLatin1String(name)), name);
    QCOMPARE(child(panel, QStringLiteral("m_btnsFrame"))->width(), 310);
    QCOMPARE(child(panel, QStringLiteral("m_locateGame"))->height(), 22);
    QVERIFY(panel.downloadInfoWidget()->isHidden());
    QVERIFY(panel.gameStatusModel());
    // Panel and button must share one model, or progress emitted on the panel's would never reach
    // the button.
    QCOMPARE(panel.statusButton()->gameStatusModel(), panel.gameStatusModel());
    // The model is held by a smart pointer, so a QObject parent would be a second owner and delete
    // it again.
    QVERIFY(!panel.gameStatusModel()->parent());
    // The button announced itself to the machine.
    QCOMPARE(fixture.state().events(), QList<int>{AppInited});
}

// Only the exact code ja_JP widens the line; the row ja_jp shows that the comparison respects
// case.
void TestGamePanel::locateWidth_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::newRow("ja_JP") << "ja_JP" << 382;
    QTest::newRow("ja_jp") << "ja_jp" << 242;
    QTest::newRow("en_US") << "en_US" << 242;
    QTest::newRow("zh_CN") << "zh_CN" << 242;
}

void TestGamePanel::locateWidth()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    QWidget *locate = child(panel, QStringLiteral("m_locateGame"));
    QCOMPARE(locate->width(), 242);
    setLanguage(language);
    panel.retranslateUi();
    QCOMPARE(locate->width(), width);
    // Going back proves that the width is set anew for each language and not merely enlarged once.
    setLanguage(QStringLiteral("en_US"));
    panel.retranslateUi();
    QCOMPARE(locate->width(), 242);
}

// Only the label and the button inside the line are hidden. The frame itself stays visible with
// the same geometry, so the widgets around it don't jump when the state changes.
void TestGamePanel::locateLineFollowsGetGame()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    QWidget *locate = child(panel, QStringLiteral("m_locateGame"));
    QWidget *label = child(panel, QStringLiteral("m_tipLabel"));
    QWidget *button = child(panel, QStringLiteral("m_locateGameBtn"));
    // Taken once the window is exposed, so the layout has settled and the comparison at the end is
    // fair.
    const QRect place = locate->geometry();
    QVERIFY(label->isHidden() && button->isHidden());
    fixture.state().pushState(GetGame);
    QVERIFY(label->isVisible() && button->isVisible());
    fixture.state().pushState(GameDownloading);
    QVERIFY(label->isHidden() && button->isHidden());
    QVERIFY(locate->isVisible());
    QCOMPARE(locate->geometry(), place);
}

// During Extracting both kinds of progress feed the same ring, and the latest signal wins. Values
// are limited to 0 to 100: 150 shows as 100 and -5 as 0.
void TestGamePanel::extractionRouting()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    GameStatusModel *model = panel.gameStatusModel().get();
    GameStatusButton *button = panel.statusButton();
    fixture.state().pushState(Extracting);
    emit model->verifyProgress(30);
    QTRY_COMPARE(button->ringPercentage(), 30);
    emit model->extractProgress(150);
    QTRY_COMPARE(button->ringPercentage(), 100); // the verification went back to none
    emit model->verifyProgress(20);
    QTRY_COMPARE(button->ringPercentage(), 20);
    emit model->extractProgress(-5);
    QTRY_COMPARE(button->ringPercentage(), 0);
    emit model->extractProgress(55);
    QTRY_COMPARE(button->ringPercentage(), 55);
    // The upper limit must hold for the verification in its own state too.
    fixture.state().pushState(ResourceVerifing);
    emit model->verifyProgress(150);
    QTRY_COMPARE(button->ringPercentage(), 100);
}

// Only the downloading state may raise the toast; paused, waiting to continue and running must
// stay quiet.
void TestGamePanel::networkLossToast_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("shown");
    QTest::newRow("downloading") << 4 << true;
    QTest::newRow("pausing") << 15 << false;
    QTest::newRow("continue") << 5 << false;
    QTest::newRow("running") << 14 << false;
}

void TestGamePanel::networkLossToast()
{
    QFETCH(int, state);
    QFETCH(bool, shown);
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    fixture.state().setGameResourceState(state);
    ToastWidget *toast = ToastWidget::instance(&panel);
    // Hidden first, so that isShow() reports the effect of this signal alone. The check follows
    // the emit without waiting, so the toast has to appear within the signal call.
    toast->hideToast();
    emit fixture.settings().sigNetworkdisconnected();
    QCOMPARE(toast->isShow(), shown);
}

void TestGamePanel::periodicGameDataCheck()
{
    GamePanelFixture fixture;
    // Shortens the interval to 50 ms through the services, so the test needn't wait for the normal
    // one.
    fixture.makePanel([](GameControllerServices &services) { services.updateCheckMs = 50; });
    fixture.state().pushState(GameRunning);
    // Three calls or more show that the timer repeats; a single-shot timer would stop at one.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.calls().count(QStringLiteral("request.checkTotalGameResourceData()")) >= 3,
                             30000);
    QVERIFY(fixture.log().contains(QStringLiteral("onCheckGameUpdateTimeout ")));
}

// The result is an int, not a bool, and is compared as exactly 0 or 1. The flag is read anew on
// each call, so it falls back when updating ends.
void TestGamePanel::isDownLoadingFollowsUpdating()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    QCOMPARE(panel.isDownLoading(), 0);
    fixture.state().setUpdating(true);
    QCOMPARE(panel.isDownLoading(), 1);
    fixture.state().setUpdating(false);
    QCOMPARE(panel.isDownLoading(), 0);
}

void TestGamePanel::settingsButtonOpensMenu()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    QTest::mouseClick(child(panel, QStringLiteral("m_settingBtn")), Qt::LeftButton);
    // The order counts: the menu is created before it is shown, and both calls name the panel's
    // class.
    QCOMPARE(fixture.menu().calls(),
             (QStringList{QStringLiteral("create:GameControllerWidget"), QStringLiteral("show:GameControllerWidget")}));
    QVERIFY(fixture.menu().menu());
    QVERIFY(fixture.menu().menu()->isVisible());
    fixture.menu().menu()->close();
}

// A refused key action has to end the slot before the dialog opens and before a click is reported.
// The slot is called directly because the button is hidden outside GetGame.
void TestGamePanel::locateRefused()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.login().setKeyActionAllowed(false);
    panel.onLocateGameBtnClicked();
    QVERIFY(fixture.login().keyActionChecks().join(QLatin1Char(' ')).contains(QStringLiteral("locate_game")));
    QVERIFY(fixture.menu().calls().isEmpty());
    QVERIFY(fixture.reports().events().isEmpty());
}

void TestGamePanel::locateAllowed()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    // Only this state shows the locate button, which the mouse click below needs.
    fixture.state().pushState(GetGame);
    fixture.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    QTest::mouseClick(child(panel, QStringLiteral("m_locateGameBtn")), Qt::LeftButton);
    QCOMPARE(fixture.menu().calls(), QStringList{QStringLiteral("locate:onLocateGameBtnClickeddlg:1")});
    const RecordingEventSink::Event event = fixture.reports().last();
    QCOMPARE(event.name, QStringLiteral("home"));
    QCOMPARE(event.params.value(QStringLiteral("category")).toString(), QStringLiteral("click_find_game"));
    QCOMPARE(event.params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("click"));
}

// Covers the whole path: the confirmation starts the removal, the folder disappears, both windows
// are destroyed and the success toast appears.
void TestGamePanel::uninstallSucceeds()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    const QString root = fixture.path(QStringLiteral("installed/Veldmark"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/SDKGamedata")));
    // The model takes the folder to remove from the machine's context; uninstallFails leaves this
    // out to get its refusal.
    fixture.machine().context().SetInstallRootPath(root);
    panel.onSettingBtnClicked();
    // A QPointer turns null when its object is destroyed, so the checks below prove that the
    // windows were deleted and not just hidden.
    const QPointer<kite_components::KiteWindow> menu = fixture.menu().menu();
    const QPointer<kite_components::KiteWindow> confirmation = fixture.menu().confirmUninstall();
    QVERIFY(confirmation);
    QTRY_VERIFY_WITH_TIMEOUT(!confirmation, 30000);
    QVERIFY(!QFileInfo::exists(root));
    QTRY_VERIFY(!menu);
    QVERIFY(ToastWidget::instance(&panel)->isShow());
    QCOMPARE(toastText(panel), translated(QStringLiteral("Uninstalling completed")));
    // Busy is released only where the dialog lives on after a failure; here it is gone.
    QVERIFY(!fixture.menu().calls().contains(QStringLiteral("busy:false")));
}

// After a failure both windows must survive, so the user can try again or close them: busy is
// released once and the toast names the failure.
void TestGamePanel::uninstallFails()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    // No install root in the machine's context: the model refuses to remove anything.
    panel.onSettingBtnClicked();
    const QPointer<kite_components::KiteWindow> menu = fixture.menu().menu();
    const QPointer<kite_components::KiteWindow> confirmation = fixture.menu().confirmUninstall();
    QVERIFY(confirmation);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.menu().calls().count(QStringLiteral("busy:false")), 1, 30000);
    QVERIFY(confirmation);
    QVERIFY(menu);
    QTRY_VERIFY(ToastWidget::instance(&panel)->isShow());
    QCOMPARE(toastText(panel), translated(QStringLiteral("Uninstalling failed")));
    // The single-shot connection is spent: a later uninstall's end leaves this dialog alone.
    emit panel.gameStatusModel()->sgUnInstallGame(true);
    QVERIFY(confirmation);
    QCOMPARE(fixture.menu().calls().count(QStringLiteral("busy:false")), 1);
    confirmation->close();
    menu->close();
}

// An uninstall is started behind the dialog's back, so the confirmation meets a model that is
// already busy. It has to give up at once, releasing the dialog and feeding GameUninstallCanceled.
void TestGamePanel::uninstallRefused()
{
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    panel.onSettingBtnClicked();
    // An uninstall already under way: its work waits behind a busy pool.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With a single thread held by the semaphore, the first uninstall can only queue, which keeps
    // it under way for as long as the test needs.
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });
    QVERIFY(panel.gameStatusModel()->unInstallGame());
    // Leaves only the cancellation to be found in the exact comparison below.
    fixture.state().clearEvents();
    const QPointer<kite_components::KiteWindow> confirmation = fixture.menu().confirmUninstall();
    QCOMPARE(fixture.menu().calls().count(QStringLiteral("busy:false")), 1);
    QCOMPARE(fixture.state().events(), QList<int>{GameUninstallCanceled});
    QCOMPARE(fixture.state().fedEvents().first().traceId, QString());
    // Must come before waitForDone, or the held thread would never finish and the wait would run
    // into its limit.
    gate.release();
    pool->waitForDone(30000);
    // The pool is shared by the whole process, so the limit of one thread would slow down later
    // work.
    pool->setMaxThreadCount(threads);
    // Delivers the end of the first uninstall, which may still be queued for this thread, before
    // the dialog is checked.
    QCoreApplication::processEvents();
    QVERIFY(confirmation); // the running uninstall's end is not this confirmation's
    confirmation->close();
}

QTEST_MAIN(TestGamePanel)
#include "tst_gamepanel.moc"

// The main window's top bar inside a real main window with recording parts: the displayed
// account name, the login button and its menu as the login state changes, the play/pause and
// recharge buttons, the start-up network toast, the settings, minimise and close buttons, and
// the band that keeps arrow tooltips inside the window.
#include "TopBar/topbarwidget.h"

#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformDebugOutput.h"

#include "KiteArrowTip.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteMenu.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include "RecordingEventSink.h"
#include "RecordingLoginGate.h"
#include "RecordingViewFactory.h"
#include "Setting/NxSDKSetting.h"
#include "UrlRecorder.h"
#include "MainWindow/MainWindowSystem.h"
#include "veldmaklauncher.h"

#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QtTest>

#include <memory>

using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteMenu;
using kite_components::ToastWidget;

namespace {

// Used for the translations, the widget styles and the window, so the tests can compare labels
// with fixed English text such as "Log In".
const QString kLang = QStringLiteral("en_US");

// The views of the main window with the real top bar in place of the recording one.
class TopBarFactory : public RecordingViewFactory
{
public:
    // Must be set before the window is built: createTopBar() copies the value, so a later change
    // has no effect on a top bar that already exists.
    bool networkUp = true;
    TopBarView *createTopBar(QWidget *parent) override
    {
        // The local copy lets the lambda capture a plain bool rather than this factory, so the top
        // bar's network check does not depend on the factory's lifetime.
        const bool up = networkUp;
        return new NxSDKLaunchTopBarWidget(parent, {requestSourceClient(), [up] { return up; }});
    }
};

// Returns null both when the property was not set and when it holds a null pointer. A test that
// must tell these apart also checks isValid() on the property.
KiteMenu *loginMenu(QWidget *button)
{
    return button->property("loginMenu").value<KiteMenu *>();
}

// Gives the sub-categories in the order they were recorded, counted from the sink's creation or
// last clear(). Comparing the whole list therefore catches missing, repeated and misordered events
// alike.
QStringList loginEvents(const RecordingEventSink &sink, const QString &category)
{
    QStringList subCategories;
    const QList<RecordingEventSink::Event> events = sink.events();
    for (const RecordingEventSink::Event &event : events) {
        if (event.name == QLatin1String("sdk_login") && event.params.value("category") == category)
            subCategories << event.params.value("sub_category").toString();
    }
    return subCategories;
}

} // namespace

class TestTopBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void displayedName_data();
    void displayedName();
    void loginButtonFollowsTheState();
    void expiredAtStart();
    void loginClickWithoutMenuAsksTheGate();
    void loginClickWithMenuPopsIt();
    void switchAccount();
    void logoutDialog_data();
    void logoutDialog();
    void playPause_data();
    void playPause();
    void recharge_data();
    void recharge();
    void networkToast_data();
    void networkToast();
    void settingsOpensNewDialogs();
    void closeAndMinimise();
    void tooltipBand_data();
    void tooltipBand();

private:
    void makeWindow(bool networkUp = true);
    // Looks through m_window, so makeWindow() has to run first.
    NxSDKLaunchTopBarWidget *topBar() const
    {
        return m_window->findChild<NxSDKLaunchTopBarWidget *>(QStringLiteral("NxSDKLaunchTopBarWidget"));
    }
    // findChild() matches both the object name and the type T, so a widget with the right name but
    // another class gives null.
    template <typename T>
    T *part(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // A member, so the directory lasts for the whole test run and is removed with the test object.
    QTemporaryDir m_programDir;
    std::shared_ptr<RecordingLoginGate> m_login;
    std::shared_ptr<TopBarFactory> m_views;
    std::unique_ptr<RecordingEventSink> m_sink;
    // Built by makeWindow() rather than init(), so a test can prepare the login gate before the
    // window reads it.
    std::unique_ptr<VeldmakLauncher> m_window;
};

void TestTopBar::initTestCase()
{
    // Set before the settings singleton is first requested below, so a read of the variable during
    // its creation finds the temporary directory.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    {
        // Sinks are not handed to anyone; they record while they are alive. This short-lived one
        // takes whatever is reported while the settings singleton is created, keeping it out of
        // the first test's sink.
        RecordingEventSink quiet;
        NxSDKSetting::instance();
    }
    QVERIFY(TranslationManager::instance()->init(kLang, QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(kLang);
}

// Runs before each test function and each data row. Gate and sink are in place before any window
// exists, because the top bar looks at the login state and reports its start event during
// construction.
void TestTopBar::init()
{
    m_login = std::make_shared<RecordingLoginGate>();
    LoginStateSource::install(m_login);
    m_sink = std::make_unique<RecordingEventSink>();
}

// Tears down in dependency order: the window goes first, while the factory, gate and sink it may
// still use exist.
void TestTopBar::cleanup()
{
    m_window.reset();
    // Objects released with deleteLater() normally wait for the event loop. Forcing their deletion
    // here keeps them from outliving the gate and leaking into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_views.reset();
    // Uninstalls the gate before the test gives up its own reference, so the next init() starts
    // from a clean source.
    LoginStateSource::install(nullptr);
    m_login.reset();
    m_sink.reset();
}

void TestTopBar::makeWindow(bool networkUp)
{
    m_views = std::make_shared<TopBarFactory>();
    m_views->networkUp = networkUp;
    // The window's own network watch sees a connection, so any network toast is the top bar's.
    MainWindowSystem system;
    // A fixed noon keeps the outcome independent of when the tests run.
    system.timeOfDay = [] { return QTime(12, 0); };
    // Without a tray the window behaves the same on desktops that have one and on build machines
    // that don't.
    system.systemTrayAvailable = [] { return false; };
    system.finalEventFlush = [] {};
    system.networkQuery = [] {
        NetworkMonitor::NetworkStatus status;
        status.connected = true;
        status.type = 1;
        return status;
    };
    m_window = std::make_unique<VeldmakLauncher>(kLang, nullptr, m_views, system);
    m_window->show();
    // isVisible() is true only when all ancestors are shown too, and positions are meaningful only
    // once the window is up, so the visibility and geometry checks need this wait.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(topBar());
}

// An e-mail keeps up to three characters before the @, then three stars and the domain. A
// phone-like name loses a leading +86 or 86, blanks and dashes, then shows its first three and
// last four characters around four stars, whatever its length: the 13 characters of 0088888812345
// become 008****2345. The last three rows match neither form and stay unchanged.
void TestTopBar::displayedName_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short e-mail local part") << "ab@x.com" << "ab***@x.com";
    QTest::newRow("e-mail") << "abcdef@mail.example" << "abc***@mail.example";
    QTest::newRow("+86 with blanks and dashes") << "+86 138-1234-5678" << "138****5678";
    QTest::newRow("86 with a blank") << "86 13812345678" << "138****5678";
    QTest::newRow("+86") << "+8613812345678" << "138****5678";
    QTest::newRow("888888 and five digits at the end") << "0088888812345" << "008****2345";
    QTest::newRow("only the start must match") << "13812345678abc" << "138****8abc";
    QTest::newRow("two @") << "a@b@c.com" << "a@b@c.com";
    QTest::newRow("nickname with a blank") << "nick name" << "nick name";
    QTest::newRow("Hong Kong number") << "+85212345678" << "+85212345678";
}

// The function is static, so this test needs no window.
void TestTopBar::displayedName()
{
    QFETCH(QString, account);
    QFETCH(QString, shown);
    QCOMPARE(NxSDKLaunchTopBarWidget::displayedAccountName(account), shown);
}

// Walks one window through logged out, logged in, renamed, logged out twice and expired. The
// button stays hidden throughout while its label and menu still follow the state; since the window
// itself is shown, the hiding comes from below it.
void TestTopBar::loginButtonFollowsTheState()
{
    makeWindow();
    auto *button = part<KiteIconTextButton>("mainpageLoginButton");
    QVERIFY(button);
    QVERIFY(!button->isVisible());
    QVERIFY(!loginMenu(button));
    QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("Log In"));
    QCOMPARE(loginEvents(*m_sink, "start_login_status"), QStringList{"NotLoggedIn"});

    m_login->announce(LoginState::LoggedIn, QStringLiteral("abcdef@mail.example"));
    // A QPointer becomes null when its object is destroyed, which lets the logout step below check
    // real deletion rather than mere hiding.
    QPointer<KiteMenu> menu = loginMenu(button);
    QVERIFY(menu);
    QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("abc***@mail.example"));
    QVERIFY(!button->isVisible());
    QVERIFY(menu->findChild<QWidgetAction *>(QStringLiteral("switchAction")));
    QVERIFY(menu->findChild<QWidgetAction *>(QStringLiteral("logoutAction")));

    m_login->announce(LoginState::LoggedIn, QStringLiteral("+8613812345678"));
    // A second login announcement changes the label but keeps the same menu object; a new menu
    // each time would pile up under the button.
    QCOMPARE(loginMenu(button), menu.data());
    QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("138****5678"));

    m_login->announce(LoginState::NotLoggedIn, QString());
    QVERIFY(!menu);
    // After logout the property still exists but holds a null pointer, which differs from the
    // start, where loginMenu() may be null because nothing was set.
    QVERIFY(button->property("loginMenu").isValid());
    QVERIFY(!loginMenu(button));
    QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("Log In"));
    // A repeated logout arrives when there is no menu left to delete and must change nothing.
    m_login->announce(LoginState::NotLoggedIn, QString());
    QVERIFY(!loginMenu(button));
    QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("Log In"));
    // Expired still carries an account, so it gets a new menu just as a login does, even straight
    // after a logout.
    m_login->announce(LoginState::Expired, QStringLiteral("nick name"));
    QVERIFY(loginMenu(button));
    QVERIFY(!button->isVisible());
}

// The state is placed in the gate before the window exists and is not announced, so the top bar
// has to read it by itself while being built.
void TestTopBar::expiredAtStart()
{
    LoginData data;
    data.accountName = QStringLiteral("86 13812345678");
    m_login->setLoginData(data);
    m_login->setLoginState(LoginState::Expired);
    makeWindow();
    auto *button = part<KiteIconTextButton>("mainpageLoginButton");
    QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("138****5678"));
    QVERIFY(loginMenu(button));
    QVERIFY(!button->isVisible());
    // The start event reports an expired login as NotLoggedIn, although the button shows the
    // account name and has a menu.
    QCOMPARE(loginEvents(*m_sink, "start_login_status"), QStringList{"NotLoggedIn"});
}

void TestTopBar::loginClickWithoutMenuAsksTheGate()
{
    makeWindow();
    // The button is hidden in this state; calling click() directly still reaches its handler.
    part<KiteIconTextButton>("mainpageLoginButton")->click();
    QCOMPARE(loginEvents(*m_sink, "interaction_login"), QStringList{"click_top_login_btn"});
    const QList<RecordingLoginGate::GateCall> calls = m_login->gateCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].action, QStringLiteral("top_login"));
    // The trace id is 32 lowercase hexadecimal digits. The next check ties it to the id the trace
    // log manager holds for the login module, so log lines and the gate call can be matched.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(calls[0].traceId).hasMatch());
    QCOMPARE(calls[0].traceId, NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::Login));
    part<KiteIconTextButton>("mainpageLoginButton")->click();
    QCOMPARE(m_login->gateCalls().size(), 2);
    // Each click starts a new trace, so two login attempts can be told apart.
    QVERIFY(m_login->gateCalls()[1].traceId != calls[0].traceId);
}

void TestTopBar::loginClickWithMenuPopsIt()
{
    makeWindow();
    m_login->announce(LoginState::LoggedIn, QStringLiteral("player"));
    auto *button = part<KiteIconTextButton>("mainpageLoginButton");
    button->click();
    KiteMenu *menu = loginMenu(button);
    // The menu may open after click() has returned, so visibility is polled instead of checked
    // once.
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(m_login->gateCalls().isEmpty());
    QCOMPARE(loginEvents(*m_sink, "interaction_login"), QStringList{"click_top_login_btn"});
    // Closes the popup before cleanup() destroys the window it belongs to.
    menu->hide();
}

void TestTopBar::switchAccount()
{
    makeWindow();
    m_login->announce(LoginState::LoggedIn, QStringLiteral("player"));
    KiteMenu *menu = loginMenu(part<KiteIconTextButton>("mainpageLoginButton"));
    // Triggers the action directly, so the menu need not be open. Just one event is expected,
    // since the login button itself was not clicked.
    menu->findChild<QWidgetAction *>(QStringLiteral("switchAction"))->trigger();
    QCOMPARE(loginEvents(*m_sink, "interaction_login"), QStringList{"click_switch_account"});
    QCOMPARE(m_login->gateCalls().size(), 1);
    QCOMPARE(m_login->gateCalls()[0].action, QStringLiteral("switch_account"));
    QCOMPARE(m_login->gateCalls()[0].traceId.size(), 32);
}

// "explore" is recorded when the dialog appears and the second entry by the answer. Only "yes"
// reaches the gate's logout.
void TestTopBar::logoutDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("loggedOut");
    QTest::newRow("Yes") << "yes" << QStringList{"explore", "click_confirm"} << true;
    QTest::newRow("No") << "no" << QStringList{"explore", "click_cancel"} << false;
    QTest::newRow("title close") << "x" << QStringList{"explore", "click_x"} << false;
}

void TestTopBar::logoutDialog()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, events);
    QFETCH(bool, loggedOut);
    makeWindow();
    m_login->announce(LoginState::LoggedIn, QStringLiteral("player"));
    auto *button = part<KiteIconTextButton>("mainpageLoginButton");
    loginMenu(button)->findChild<QWidgetAction *>(QStringLiteral("logoutAction"))->trigger();
    QCOMPARE(loginEvents(*m_sink, "interaction_login"), QStringList{"click_logout"});
    // The dialog is already there when trigger() returns, so showing it does not block the caller.
    // The QPointer follows its later deletion.
    QPointer<kite_components::KiteSmallInformationDialog> dialog =
        topBar()->findChild<kite_components::KiteSmallInformationDialog *>(QStringLiteral("Logout"));
    QVERIFY(dialog);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    // The signals are emitted directly instead of pressing the dialog's buttons, which isolates
    // the top bar's reaction to each answer.
    if (answer == QLatin1String("yes"))
        emit dialog->sButtonYesClicked();
    else if (answer == QLatin1String("no"))
        emit dialog->sButtonNoClicked();
    else
        emit dialog->sCloseButtonClicked();
    QCOMPARE(loginEvents(*m_sink, "logout_dialog"), events);
    QCOMPARE(m_login->logOutCalls().size(), loggedOut ? 1 : 0);
    if (loggedOut) {
        QVERIFY(m_login->logOutCalls()[0].showTip);
        // Unlike login and account switching, logout passes no trace id.
        QVERIFY(m_login->logOutCalls()[0].traceId.isEmpty());
        QVERIFY(!loginMenu(button));
        QCOMPARE(button->GetTextLabel()->GetText(), QStringLiteral("Log In"));
        // Deletion on close is deferred, so it is forced here before checking that the dialog is
        // gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
    }
    // Emitting a signal alone need not close the dialog, so one that is still open is closed here.
    if (dialog)
        dialog->close();
}

// The icon shows what a click would do: a playing video gets the pause icon, a paused one the play
// icon. Without a video the playing flag makes no difference.
void TestTopBar::playPause_data()
{
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("icon"); // empty: hidden
    QTest::newRow("no video, playing") << false << true << "";
    QTest::newRow("no video, paused") << false << false << "";
    QTest::newRow("playing") << true << true << "pause_video";
    QTest::newRow("paused") << true << false << "play_video";
}

void TestTopBar::playPause()
{
    QFETCH(bool, hasVideo);
    QFETCH(bool, playing);
    QFETCH(QString, icon);
    makeWindow();
    auto *button = part<KiteIconButton>("launcherPlayPauseButton");
    QVERIFY(!button->isVisible());
    topBar()->updatePlayPauseButton(hasVideo, playing);
    QCOMPARE(button->isVisible(), !icon.isEmpty());
    if (!icon.isEmpty()) {
        QImage expected = QIcon(QStringLiteral(":/kite_components/svgs/%1.svg").arg(icon)).pixmap(36, 36).toImage();
        QImage other = QIcon(QStringLiteral(":/kite_components/svgs/%1.svg")
                                 .arg(icon == QLatin1String("play_video") ? "pause_video" : "play_video"))
                           .pixmap(36, 36)
                           .toImage();
        // Guards the comparison below: if the icons failed to load, both images would be null and
        // equal, and the distances would say nothing.
        QVERIFY(expected != other);
        // The grab is opaque: the window's background shows through the icon. Each reference
        // is laid over that background (a corner lies outside the round icon) and compared
        // colour by colour.
        const QImage painted = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Adds up the absolute red, green and blue differences over all pixels. For example, (10,
        // 20, 30) against (13, 20, 25) adds 3 + 0 + 5 = 8.
        const auto distance = [&painted](const QImage &reference) {
            QImage composed(painted.size(), QImage::Format_ARGB32);
            composed.fill(painted.pixel(0, 0));
            // Drawing into the full rectangle scales the reference to the grabbed size, which can
            // differ from 36 by 36 on a scaled display. The temporary painter ends with this
            // statement, so the drawing is finished before the pixels are read.
            QPainter(&composed).drawImage(composed.rect(), reference);
            qint64 sum = 0;
            for (int y = 0; y < painted.height(); ++y)
                for (int x = 0; x < painted.width(); ++x) {
                    const QRgb a = painted.pixel(x, y);
                    const QRgb b = composed.pixel(x, y);
                    sum += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
                }
            return sum;
        };
        // Being closer to the right icon than to the other one is enough; exact equality would
        // break on small scaling or smoothing differences.
        QVERIFY(distance(expected) < distance(other));
    }
    // The other two signals are watched as well, so a click wired to the wrong action is noticed.
    // In the rows without a video the hidden button still emits when click() is called.
    QSignalSpy playPause(topBar(), &TopBarView::PlayPauseClicked);
    QSignalSpy minimise(topBar(), &TopBarView::WindowMiniumEvent);
    QSignalSpy close(topBar(), &TopBarView::WindowCloseEvent);
    button->click();
    QCOMPARE(playPause.size(), 1);
    QCOMPARE(minimise.size(), 0);
    QCOMPARE(close.size(), 0);
}

// The link is stored on the button in every row, but only the https one is opened; an empty link
// and a file link are ignored on click.
void TestTopBar::recharge_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("no entry") << false << "" << false;
    QTest::newRow("https link") << true << "https://shop.example.test" << true;
    QTest::newRow("empty link") << true << "" << false;
    QTest::newRow("file link") << true << "file:///etc/passwd" << false;
}

void TestTopBar::recharge()
{
    QFETCH(bool, entry);
    QFETCH(QString, link);
    QFETCH(bool, opened);
    makeWindow();
    if (entry)
        m_views->requestSource().setRechargeEntry(QStringLiteral("en_US"), link);
    topBar()->updateRechargeEntry(QStringLiteral("en_US"));
    auto *button = part<KiteIconButton>("launcherRechargeButton");
    QCOMPARE(button->isVisible(), entry);
    QCOMPARE(button->property("rechargeJumpLink").toString(), link);
    // Has to exist before the click, so that it receives the opened address.
    UrlRecorder urls;
    // Drops the events from start-up, so the last check shows that the click itself reports
    // nothing.
    m_sink->clear();
    button->click();
    QCOMPARE(urls.urls(), opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    QVERIFY(m_sink->events().isEmpty());
}

void TestTopBar::networkToast_data()
{
    QTest::addColumn<bool>("up");
    QTest::newRow("down") << false;
    QTest::newRow("up") << true;
}

void TestTopBar::networkToast()
{
    QFETCH(bool, up);
    // The toast is a single shared widget, so one left over from an earlier test has to go before
    // this window is built.
    ToastWidget::instance()->hideToast();
    makeWindow(up);
    if (up) {
        // The check is asked once, in the constructor: nothing is due later.
        QTest::qWait(100);
        QVERIFY(!ToastWidget::instance()->isShow());
        return;
    }
    QTRY_VERIFY(ToastWidget::instance()->isShow());
    ToastWidget::instance()->hideToast();
    // After the toast is hidden, a short wait shows that it does not come back by itself.
    QTest::qWait(100);
    QVERIFY(!ToastWidget::instance()->isShow());
}

void TestTopBar::settingsOpensNewDialogs()
{
    makeWindow();
    QMutex mutex;
    QList<QByteArray> lines;
    // The callback uses the mutex and the list by reference, and the lock allows debug text to
    // arrive from another thread.
    PlatformDebugOutput::setCapture([&](const QByteArray &text) {
        QMutexLocker lock(&mutex);
        if (text.startsWith("[NxSDKSettingDialog open]"))
            lines << text;
    });
    // Declared after the mutex and the list, so it is destroyed before them and the capture is
    // removed while both still exist. This also holds when a failed check leaves the test early.
    auto restore = qScopeGuard([] { PlatformDebugOutput::setCapture({}); });
    auto *button = part<KiteIconButton>("launcherSettingButton");
    button->click();
    // The second click comes while the first dialog is still open and must create another one
    // rather than reuse it.
    button->click();
    const QList<kite_components::KiteWindow *> dialogs =
        topBar()->findChildren<kite_components::KiteWindow *>(QStringLiteral("NxSDKSettingDialog"));
    QCOMPARE(dialogs.size(), 2);
    QVERIFY(dialogs[0] != dialogs[1]);
    // One line is expected per dialog, with whole milliseconds for each stage and a newline at the
    // end. The anchors reject any extra text.
    const QRegularExpression format(QStringLiteral(
        "^\\[NxSDKSettingDialog open\\] ctor=\\d+ ms, prepare=\\d+ ms, move=\\d+ ms, show=\\d+ ms, total=\\d+ ms\\n$"));
    QMutexLocker lock(&mutex);
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : std::as_const(lines))
        QVERIFY2(format.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    for (kite_components::KiteWindow *dialog : dialogs)
        dialog->close();
}

void TestTopBar::closeAndMinimise()
{
    makeWindow();
    // The window's own close and minimise flows are not under test here.
    QObject::disconnect(topBar(), &TopBarView::WindowCloseEvent, m_window.get(), nullptr);
    QObject::disconnect(topBar(), &TopBarView::WindowMiniumEvent, m_window.get(), nullptr);
    QSignalSpy close(topBar(), &TopBarView::WindowCloseEvent);
    QSignalSpy minimise(topBar(), &TopBarView::WindowMiniumEvent);
    m_sink->clear();
    part<KiteIconButton>("launcherCloseButton")->click();
    QCOMPARE(close.size(), 1);
    QCOMPARE(close[0][0].toBool(), true);
    // Stays false if no matching event was recorded, so a missing report fails just as a wrong
    // sub-category does.
    bool closeTracked = false;
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        if (event.name == QLatin1String("home") && event.params.value("category") == QLatin1String("close"))
            closeTracked = event.params.value("sub_category") == QLatin1String("click");
    }
    QVERIFY(closeTracked);
    QCOMPARE(minimise.size(), 0);
    // A new spy counts from zero after the close click, so exactly one signal must come from the
    // minimise click.
    QSignalSpy minimised(topBar(), &TopBarView::WindowMiniumEvent);
    part<KiteIconButton>("launcherMiniButton")->click();
    QCOMPARE(minimised.size(), 1);
}

void TestTopBar::tooltipBand_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("sets");
    QTest::newRow("recharge") << "launcherRechargeButton" << true;
    QTest::newRow("settings") << "launcherSettingButton" << true;
    QTest::newRow("minimise") << "launcherMiniButton" << true;
    QTest::newRow("close") << "launcherCloseButton" << true;
    QTest::newRow("play/pause") << "launcherPlayPauseButton" << false;
    QTest::newRow("login") << "mainpageLoginButton" << false;
}

// Hovering one of the first four buttons must set the rectangle that bounds arrow tooltips; the
// play/pause and login buttons must leave it alone.
void TestTopBar::tooltipBand()
{
    QFETCH(QString, button);
    QFETCH(bool, sets);
    makeWindow();
    m_views->requestSource().setRechargeEntry(kLang, QStringLiteral("https://shop.example.test"));
    topBar()->updateRechargeEntry(kLang);
    topBar()->updatePlayPauseButton(true, false);
    // Showing the two buttons can move their neighbours, so pending layout work is finished before
    // positions are measured.
    QCoreApplication::processEvents();
    auto *close = part<KiteIconButton>("launcherCloseButton");
    const QPoint closeTop = close->mapToGlobal(QPoint(0, 0));
    const int left = m_window->mapToGlobal(QPoint(0, 0)).x();
    // The band runs from the window's left edge to the right edge of the close button, in global
    // coordinates, and is as high as that button. With the window at x = 100 and a 36 by 36 close
    // button at (1300, 60), it is QRect(100, 60, 1236, 36).
    const QRect band(left, closeTop.y(), closeTop.x() + close->width() - left, close->height());
    // Catches a window that has not been laid out yet, where the measured band would be
    // meaningless.
    QVERIFY(band.width() > 1000);
    const QRect untouched(1, 2, 3, 4);
    // The rectangle is static and survives from row to row. A value no real band can have ensures
    // that a match comes from this hover and not an earlier one.
    KiteArrowTip::SetBoundRect(untouched);
    // Emitting the signal directly avoids depending on the real mouse position.
    emit m_window->findChild<KiteButton *>(button)->hoverEnter();
    QCOMPARE(KiteArrowTip::BoundRect(), sets ? band : untouched);
}

QTEST_MAIN(TestTopBar)
#include "tst_topbar.moc"

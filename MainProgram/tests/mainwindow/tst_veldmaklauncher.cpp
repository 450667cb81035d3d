// The main window built with recording views, offscreen: what it is, what it builds and in
// which order, its layout, the login type of its shows, language and resource updates and its
// single shots.
#include "LauncherWindowKit.h"
#include "MessageLog.h"

#include "CommonWidget/backdropblurframe.h"
#include "LauncherConstants.h"

#include "CompositingWatch.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QMetaMethod>
#include <QScreen>
#include <QtTest>

using kite_components::KiteLabel;

namespace {

// Asks for the expected text through the same manager the window uses, so the tests do not depend
// on the wording of the translations.
QString translated(const QString &key, const QString &lang = QStringLiteral("en_US"))
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"), lang);
}

// The trace id of the last call that starts with prefix and ends in ",<id>)".
QString traceIdOf(const MainWindowCallLog &log, const QString &prefix)
{
    // For a last call "media.SetSource(/a.png,abc)" the text after the last comma is "abc)", and
    // dropping the bracket leaves "abc". With no matching call the result is empty, which makes
    // the comparisons built on it fail.
    const QStringList calls = log.callsStartingWith(prefix);
    if (calls.isEmpty())
        return QString();
    const QString call = calls.last();
    return call.mid(call.lastIndexOf(QLatin1Char(',')) + 1).chopped(1);
}

// The window wants 1280 by 720 but never more than the screen offers: with 1024 by 768 available
// the result is 1024 by 720. Computing it here keeps the layout checks independent of the screen
// of the test platform.
QSize expectedContentSize()
{
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    return QSize(qMin(1280, available.width()), qMin(720, available.height()));
}

} // namespace

// Drives a real window through its public slots and the signals of its recording views, then reads
// the effects from the kit's call log and event sink. Each test that needs a window makes a kit
// first and the window second, so that the window is destroyed before the fakes it uses. The
// translation and style managers are shared by the whole process, so a test that changes them must
// set them back.
class TestVeldmakLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identity();
    void metaObject_data();
    void metaObject();
    void constructionOrder();
    void firstTurn();
    void timersRepeat();
    void layout();
    void backgroundFollowsResize();
    void backgroundShadowFollowsCompositing();
    void environmentLabelText_data();
    void environmentLabelText();
    void loginType_data();
    void loginType();
    void loginTypeAfterTrayDoubleClick();
    void viewConnections();
    void languageChange();
    void resourceUpdate();
    void destroyedBeforeFirstTurn();
    void destruction();
};

void TestVeldmakLauncher::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

void TestVeldmakLauncher::identity()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QCOMPARE(window->metaObject()->className(), "VeldmakLauncher");
    QCOMPARE(window->objectName(), QStringLiteral("VeldmakLauncher"));
    QVERIFY(window->inherits("kite_components::KiteWindow"));
    QVERIFY(dynamic_cast<QAbstractNativeEventFilter *>(window.get()));
    QCOMPARE(kite_components::KiteStyleManager::Instance()->GetMainWindow().data(), window.get());
    // Qt's default is true, so this proves that the window switched it off. Otherwise closing the
    // last visible window could end the program while the tray icon is still meant to keep it
    // reachable.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QCOMPARE(window->windowTitle(), translated(QStringLiteral("Veldmark")));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window->pos(), QPoint(500, 500));
    QCOMPARE(kit.views().requestSource().mainWindow().data(), window.get());
    // Exactly one start: building the window begins the login polling and must not begin it twice.
    QCOMPARE(kit.login().pollingStarts(), 1);
}

void TestVeldmakLauncher::metaObject_data()
{
    // Signatures are in Qt's normalized form, without const references or spaces, because
    // indexOfMethod() compares the text literally.
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QMetaMethod::MethodType>("type");
    const auto signal = QMetaMethod::Signal;
    const auto slot = QMetaMethod::Slot;
    QTest::newRow("systemAboutToSuspend") << QByteArray("systemAboutToSuspend()") << signal;
    QTest::newRow("systemResumed") << QByteArray("systemResumed()") << signal;
    QTest::newRow("powerStatusChanged") << QByteArray("powerStatusChanged(bool)") << signal;
    QTest::newRow("networkchange") << QByteArray("networkchange(NetworkMonitor::NetworkStatus)") << signal;
    QTest::newRow("onWindowMinium") << QByteArray("onWindowMinium()") << slot;
    QTest::newRow("onWindowClose") << QByteArray("onWindowClose(bool)") << slot;
    QTest::newRow("onProcessStarted") << QByteArray("onProcessStarted(bool)") << slot;
    QTest::newRow("onTrayIconActivated")
        << QByteArray("onTrayIconActivated(QSystemTrayIcon::ActivationReason)") << slot;
    QTest::newRow("OnGameExit") << QByteArray("OnGameExit()") << slot;
    QTest::newRow("onLanguageChanged") << QByteArray("onLanguageChanged(QString)") << slot;
    // The number after the slash counts the parameters. For a slot with default arguments, moc
    // adds a further entry for each trailing argument that may be left out.
    QTest::newRow("onUpdateLauncherTranslation/4")
        << QByteArray("onUpdateLauncherTranslation(bool,QString,QString,QString)") << slot;
    QTest::newRow("onUpdateLauncherTranslation/3")
        << QByteArray("onUpdateLauncherTranslation(bool,QString,QString)") << slot;
    QTest::newRow("onUpdateLauncher/7")
        << QByteArray("onUpdateLauncher(bool,QString,QString,qint64,QString,QString,bool)") << slot;
    QTest::newRow("onUpdateLauncher/6")
        << QByteArray("onUpdateLauncher(bool,QString,QString,qint64,QString,QString)") << slot;
    QTest::newRow("onUpdateLauncher/5")
        << QByteArray("onUpdateLauncher(bool,QString,QString,qint64,QString)") << slot;
    QTest::newRow("onUpdateResource") << QByteArray("onUpdateResource()") << slot;
    QTest::newRow("onNetworkChanged") << QByteArray("onNetworkChanged(NetworkMonitor::NetworkStatus)") << slot;
    QTest::newRow("OnShowMainwindowByTrayIcon") << QByteArray("OnShowMainwindowByTrayIcon()") << slot;
}

void TestVeldmakLauncher::metaObject()
{
    QFETCH(QByteArray, signature);
    QFETCH(QMetaMethod::MethodType, type);
    const QMetaObject &meta = VeldmakLauncher::staticMetaObject;
    const int index = meta.indexOfMethod(signature.constData());
    // Methods below methodOffset() belong to base classes, so this demands that the window itself
    // declares the entry. It also catches -1, the answer for an unknown signature.
    QVERIFY2(index >= meta.methodOffset(), signature.constData());
    QCOMPARE(meta.method(index).methodType(), type);

    // The defaults give the two update slots exactly two and three entries.
    const QByteArray name = signature.left(signature.indexOf('('));
    // Counting by name finds what the signature lookup cannot: an extra overload would leave the
    // listed signatures intact but raise the count.
    int entries = 0;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        entries += meta.method(i).name() == name ? 1 : 0;
    const int expected = name == "onUpdateLauncher" ? 3 : name == "onUpdateLauncherTranslation" ? 2 : 1;
    QCOMPARE(entries, expected);
}

void TestVeldmakLauncher::constructionOrder()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Taken before the event loop runs, so the list holds the work of the constructor and nothing
    // that it deferred to a later turn.
    const QStringList calls = kit.log().calls();
    // A missing call gives -1. The first check therefore asks for 0 or more; from there each
    // "greater than" proves both that the later call was made and that it came after the one
    // before.
    const auto at = [&calls](const QString &call) { return calls.indexOf(call); };
    QVERIFY2(at(QStringLiteral("request.SetNotices(VeldmakLauncher)")) >= 0, qPrintable(calls.join('\n')));
    QVERIFY(at(QStringLiteral("video.setShadowStyle()")) > at(QStringLiteral("request.SetNotices(VeldmakLauncher)")));
    QVERIFY(at(QStringLiteral("media.SetVideoWidget()")) > at(QStringLiteral("video.setShadowStyle()")));
    QVERIFY(at(QStringLiteral("media.SetFallbackProvider()")) > at(QStringLiteral("media.SetVideoWidget()")));
    QVERIFY(at(QStringLiteral("topBar.updateRechargeEntry(en_US)")) > at(QStringLiteral("media.SetFallbackProvider()")));
    QVERIFY(at(QStringLiteral("content.created(en_US)")) > at(QStringLiteral("topBar.updateRechargeEntry(en_US)")));
    const int logo = at(QStringLiteral("bottomBar.setLogoSize(40,40)"));
    QVERIFY(logo > at(QStringLiteral("content.created(en_US)")));
    // These four must also be adjacent, unlike the calls above, where other entries may lie
    // between.
    QCOMPARE(calls.mid(logo, 4),
             QStringList({QStringLiteral("bottomBar.setLogoSize(40,40)"),
                          QStringLiteral("bottomBar.setLogoPath(:/images/imgs/topbar/AppIco.png)"),
                          QStringLiteral("bottomBar.setGameIcon(:/images/imgs/contents/bottom_game_icon_showthumbpic.png)"),
                          QStringLiteral("bottomBar.setGameName(%1)").arg(translated(QStringLiteral("Veldmark")))}));

    // The background is asked for once, with one fresh trace id, after the layout.
    const QString traceId = traceIdOf(kit.log(), QStringLiteral("request.getMainThumbnail(en_US,"));
    // The id differs from run to run, so it is read from the log and then put into the expected
    // calls. Finding the same id in SetSource below ties the picture shown to this one request.
    QCOMPARE(traceId.size(), 32);
    const int thumbnail = at(QStringLiteral("request.getMainThumbnail(en_US,%1)").arg(traceId));
    QVERIFY(thumbnail > logo);
    QCOMPARE(calls.mid(thumbnail + 1, 2),
             QStringList({QStringLiteral("media.SetLanguage(en_US)"),
                          QStringLiteral("media.SetSource(/content/main.png,%1)").arg(traceId)}));
    // Compares the whole rest of the log, so a second background request or any new call at the
    // end of construction fails here.
    QCOMPARE(calls.mid(thumbnail + 3), QStringList{QStringLiteral("request.restoreBiosCheckStateFromConfig()")});

    // The fallback picture is the built-in one for every language.
    const auto provider = kit.views().media()->fallbackProvider();
    QVERIFY(provider);
    QCOMPARE(provider(QStringLiteral("ja_JP")), QStringLiteral(":/images/imgs/background/main_thumbnail.png"));
    QCOMPARE(provider(QString()), QStringLiteral(":/images/imgs/background/main_thumbnail.png"));
    // The cast gives both sides the same pointer type; comparing through the base also stays right
    // if the base part lies at another address than the whole object.
    QCOMPARE(kit.views().media()->videoView(), static_cast<BackgroundVideoView *>(kit.views().videoView()));

    // Step 20 belongs to the first turn of the event loop and must not be here yet; firstTurn()
    // waits for it.
    QCOMPARE(kit.loadSteps(), QList<int>{15});
    QCOMPARE(kit.sink().events().last().name, QStringLiteral("home"));
    QCOMPARE(kit.sink().events().last().params.value(QStringLiteral("category")).toString(),
             QStringLiteral("home"));
}

void TestVeldmakLauncher::firstTurn()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Drops the calls made during construction, so that the comparison below sees the deferred
    // work alone.
    kit.log().clear();
    // Runs the event loop until step 20 has been reported. The three calls are compared right
    // after it, so they have to be made by the time that step is out.
    QTRY_COMPARE(kit.loadSteps(), (QList<int>{15, 20}));
    QCOMPARE(kit.log().calls(), QStringList({QStringLiteral("request.tryShowBiosCheckLayer()"),
                                             QStringLiteral("request.checkTotalGameResourceData()"),
                                             QStringLiteral("request.requestSource()")}));
    const auto *refresh = window->findChild<QTimer *>(QStringLiteral("m_sourceRefreshTimer"));
    QVERIFY(refresh);
    QVERIFY(refresh->isActive());
    // 600000 ms, so the sources are asked for again every ten minutes.
    QCOMPARE(refresh->interval(), 600000);
    const auto *memory = window->findChild<QTimer *>(QStringLiteral("m_memoryTimer"));
    QVERIFY(memory);
    QVERIFY(memory->isActive());
    // 180000 ms, a memory report every three minutes.
    QCOMPARE(memory->interval(), 180000);
}

void TestVeldmakLauncher::timersRepeat()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Waits for the request of the first turn, so that the count starts from a known 1 before the
    // timer is shortened.
    QTRY_COMPARE(kit.log().count(QStringLiteral("request.requestSource()")), 1);
    MessageLog messages;
    // Shortened, the two timers show what they are connected to.
    window->findChild<QTimer *>(QStringLiteral("m_sourceRefreshTimer"))->setInterval(5);
    // Setting the interval of a running QTimer restarts it with the new value, so there is no need
    // to start it again.
    window->findChild<QTimer *>(QStringLiteral("m_memoryTimer"))->setInterval(5);
    // One request comes from the first turn, so three mean at least two timeouts: the timer
    // repeats and is not a single shot.
    QTRY_VERIFY(kit.log().count(QStringLiteral("request.requestSource()")) >= 3);
    QTRY_VERIFY(messages.messagesWith(QStringLiteral("[VeldmakLauncher|CollectMemoryUsage]")).size() >= 2);
}

void TestVeldmakLauncher::layout()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // The frames are compared with the content size, not the window size, because the window is
    // larger by its shadow margins when it has a shadow.
    const QSize content = expectedContentSize();
    QWidget *frame = window->GetWindowContentFrame();
    QCOMPARE(window->GetShadowContentFrame()->size(), content);
    QCOMPARE(frame->size(), content);
    // The top bar view takes the place of the window's own title frame; were that still visible,
    // it would take room above the content.
    QVERIFY(window->GetTitleFrame()->isHidden());

    QWidget *topBar = kit.views().topBar();
    QWidget *page = kit.views().contentPage();
    auto *blur = window->findChild<BackdropBlurFrame *>(QStringLiteral("m_bottomBarWidget_blurframe"));
    QVERIFY(blur);
    QCOMPARE(topBar->parentWidget(), frame);
    QCOMPARE(topBar->geometry(), QRect(0, 0, content.width(), 52));
    // The page fills what the two bars leave. At a content height of 720 it starts at 52 and is
    // 720 - 52 - 56 = 612 high, so it ends at 664, where the bottom bar begins.
    QCOMPARE(page->geometry(), QRect(0, 52, content.width(), content.height() - 52 - 56));
    QCOMPARE(blur->parentWidget(), frame);
    QCOMPARE(blur->geometry(), QRect(0, content.height() - 56, content.width(), 56));
    QCOMPARE(blur->blurRadius(), 2);
    QCOMPARE(blur->frameShape(), QFrame::NoFrame);
    QWidget *bottomBar = kit.views().bottomBar();
    QCOMPARE(bottomBar->parentWidget(), blur);
    // Relative to the blur frame, its parent, hence the origin at 0,0 although the frame itself
    // sits at the bottom of the content.
    QCOMPARE(bottomBar->geometry(), QRect(0, 0, content.width(), 56));

    auto *label = window->findChild<KiteLabel *>(QStringLiteral("VeldmakLauncher_m_envLabel"));
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), window.get());
    // The label is a child of the window and not of the content frame, so its position counts from
    // the outer edge, shadow margin included.
    QCOMPARE(label->pos(), QPoint(150, window->height() - 100));
    QCOMPARE(label->width(), 300);
    QCOMPARE(label->text(), QString());

    // The background covers the whole window, below everything else.
    QWidget *video = kit.views().videoView();
    QCOMPARE(video->parentWidget(), window.get());
    QCOMPARE(video->geometry(), window->rect());
    // Qt keeps sibling widgets in stacking order with the lowest first, so being the first child
    // means lying below all the others.
    QCOMPARE(window->children().constFirst(), video);
    const kite_components::ShadowParams shadow = kit.views().videoView()->shadow();
    // The video view draws its own shadow band, which has to be as wide as the window's margins
    // for the picture to line up with the content.
    QCOMPARE(shadow.shadow_widths_, window->GetShadowWidths());
    QCOMPARE(shadow.max_opacity_, 0.5);
    QCOMPARE(shadow.alpha_list_, (QList<double>{0.5, 0.4, 0.31, 0.23, 0.16, 0.1, 0.06, 0.03, 0.0}));
    QCOMPARE(shadow.radius_.top_left_, 10);
    QCOMPARE(shadow.radius_.top_right_, 10);
    QCOMPARE(shadow.radius_.bottom_right_, 10);
    QCOMPARE(shadow.radius_.bottom_left_, 10);
    QCOMPARE(shadow.color_params_, QStringLiteral("#000000"));
}

void TestVeldmakLauncher::backgroundFollowsResize()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    window->SetContentFixedSize(QSize(700, 420));
    // Waits, since the new size may reach the frames only after further events. The checks below
    // read window->height() afresh and so follow the new size.
    QTRY_COMPARE(window->GetShadowContentFrame()->size(), QSize(700, 420));
    auto *label = window->findChild<KiteLabel *>(QStringLiteral("VeldmakLauncher_m_envLabel"));
    QCOMPARE(label->pos(), QPoint(150, window->height() - 100));
    QCOMPARE(kit.views().videoView()->geometry(), window->rect());
    // Checked again after the resize, because moving the background must not lift it above the
    // bars.
    QCOMPARE(window->children().constFirst(), kit.views().videoView());
}

// Without a compositing manager the window has no shadow margin, and the background draws no
// shadow band of its own either: it fills the window. A compositor's arrival brings both back.
void TestVeldmakLauncher::backgroundShadowFollowsCompositing()
{
    auto *watch = kite_components::CompositingWatch::Instance();
    // The forced answer belongs to an instance shared by all windows. The guard withdraws it even
    // when a failed check returns early, so later tests see the real state again.
    const auto restore = qScopeGuard([watch] { watch->ForceAnswer(std::nullopt); });
    // Forced before the window is built, so that it starts without a shadow and does not merely
    // lose one.
    watch->ForceAnswer(false);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QCOMPARE(window->GetLayoutMargins(), QMargins());
    QCOMPARE(kit.views().videoView()->shadow().shadow_widths_, QMargins());
    // Without a margin the corners are square as well; they get their radius of 10 back together
    // with the shadow.
    QCOMPARE(kit.views().videoView()->shadow().radius_.top_left_, 0);
    QCOMPARE(kit.views().videoView()->geometry(), window->rect());
    auto *bottomBar = window->findChild<BackdropBlurFrame *>(QStringLiteral("m_bottomBarWidget_blurframe"));
    QVERIFY(bottomBar);
    // Fetches the radius anew on each call, because it is compared once before and once after the
    // compositor appears.
    const auto bottomRight = [bottomBar] {
        kite_components::BorderRadiusParams radius;
        bottomBar->GetBorderRadius(radius);
        return radius.bottom_right_;
    };
    QCOMPARE(bottomRight(), 0);

    // The same window has to react while it is shown. The margins are waited for first; the shadow
    // and the corners must be right by then, whereas the geometry may take further events.
    watch->ForceAnswer(true);
    QTRY_COMPARE(window->GetLayoutMargins(), window->GetShadowWidths());
    QCOMPARE(kit.views().videoView()->shadow().shadow_widths_, window->GetShadowWidths());
    QCOMPARE(kit.views().videoView()->shadow().radius_.top_left_, 10);
    QCOMPARE(bottomRight(), 10);
    QTRY_COMPARE(kit.views().videoView()->geometry(), window->rect());
}

void TestVeldmakLauncher::environmentLabelText_data()
{
    // The known names are listed one by one because the text cannot be derived from the prefix:
    // "global_dev" gives "vg" but "global_beta" gives "jp".
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("text");
    QTest::newRow("cn_dev") << "cn_dev" << "cn dev/official";
    QTest::newRow("global_dev") << "global_dev" << "vg dev/official";
    QTest::newRow("cn_test") << "cn_test" << "cn test/official";
    QTest::newRow("cn_beta") << "cn_beta" << "cn beta/official";
    QTest::newRow("global_beta") << "global_beta" << "jp beta/official";
    QTest::newRow("cn_stable") << "cn_stable" << "cn stable/official";
    QTest::newRow("cn_coop") << "cn_coop" << "cn coop/official";
    QTest::newRow("release") << "official_global_release" << "";
    // Having "cn_stable" does not imply "global_stable": a name that is not known gives an empty
    // label, just as the release and the empty name do.
    QTest::newRow("unknown") << "global_stable" << "";
    QTest::newRow("empty") << "" << "";
}

void TestVeldmakLauncher::environmentLabelText()
{
    QFETCH(QString, environment);
    QFETCH(QString, text);
    // The channel is passed in and follows the slash, so "cn_dev" with "official" becomes "cn
    // dev/official"; an environment without a label drops the channel too.
    QCOMPARE(VeldmakLauncher::environmentLabelText(environment, QStringLiteral("official")), text);
    // This build's own label.
    QCOMPARE(VeldmakLauncher::environmentLabelText(),
             VeldmakLauncher::environmentLabelText(QString::fromLatin1(launcher::kBuildEnvironment),
                                                   QString::fromLatin1(launcher::kChannel)));
    // Ties the test to the configured environment: it passes only while kBuildEnvironment is one
    // without a label. layout() relies on the same when it expects an empty label.
    QCOMPARE(VeldmakLauncher::environmentLabelText(), QString());
}

void TestVeldmakLauncher::loginType_data()
{
    // Each row gives the clock at two shows and the login types reported for them. From 23:55:00
    // to 00:05:00, both ends included, a show reports "1"; outside that span the first show
    // reports "0" and a later one "2".
    QTest::addColumn<QTime>("first");
    QTest::addColumn<QTime>("second");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("first at 23:58") << QTime(23, 58) << QTime(12, 0) << QStringList{"1", "2"};
    QTest::newRow("first at noon") << QTime(12, 0) << QTime(12, 0) << QStringList{"0", "2"};
    QTest::newRow("then 23:55:00") << QTime(12, 0) << QTime(23, 55, 0) << QStringList{"0", "1"};
    QTest::newRow("then 23:54:59") << QTime(12, 0) << QTime(23, 54, 59) << QStringList{"0", "2"};
    QTest::newRow("then midnight") << QTime(12, 0) << QTime(0, 0) << QStringList{"0", "1"};
    QTest::newRow("then 00:05:00") << QTime(12, 0) << QTime(0, 5, 0) << QStringList{"0", "1"};
    // The end is judged by whole seconds: 900 ms past 00:05:00 still counts as inside, while one
    // full second, in the next row, does not.
    QTest::newRow("then 00:05:00.900") << QTime(12, 0) << QTime(0, 5, 0, 900) << QStringList{"0", "1"};
    QTest::newRow("then 00:05:01") << QTime(12, 0) << QTime(0, 5, 1) << QStringList{"0", "2"};
    QTest::newRow("first at 00:05:01") << QTime(0, 5, 1) << QTime(0, 5, 1) << QStringList{"0", "2"};
}

void TestVeldmakLauncher::loginType()
{
    QFETCH(QTime, first);
    QFETCH(QTime, second);
    QFETCH(QStringList, reported);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Set after construction and still in time, because the clock is read when the window is
    // shown.
    kit.clock = first;
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // A visible window would not be shown anew; hiding it makes the next call a second show with a
    // report of its own.
    window->hide();
    kit.clock = second;
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QCOMPARE(kit.loginTypes(), reported);
}

void TestVeldmakLauncher::loginTypeAfterTrayDoubleClick()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    window->hide();
    // The double click brings the hidden window back by itself, and that show reports "3",
    // whatever number of shows came before.
    window->onTrayIconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isVisible());
    window->hide();
    window->show();
    // The "3" holds for one show: the plain show after it is back to "2". The kit's default clock
    // of noon keeps "1" out of the list.
    QCOMPARE(kit.loginTypes(), (QStringList{"0", "3", "2"}));
}

void TestVeldmakLauncher::viewConnections()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    kit.log().clear();
    // The recording views do nothing on their own, so the test emits their signals by hand. No
    // event loop runs before the comparison, which means the window has to answer both at once;
    // true and false arrive as 1 and 0.
    emit kit.views().media()->VideoStateChanged(true, false);
    emit kit.views().topBar()->PlayPauseClicked();
    QCOMPARE(kit.log().calls(), QStringList({QStringLiteral("topBar.updatePlayPauseButton(1,0)"),
                                             QStringLiteral("media.TogglePlayPause(topbar)")}));

    emit kit.views().topBar()->WindowMiniumEvent();
    QVERIFY(window->isMinimized());
    // Minimizing is reported as load step 290, and nothing may be reported after it.
    QCOMPARE(kit.loadSteps().last(), 290);
    // Brings the window back from the minimized state, so that the next check starts from a
    // normally shown window.
    window->showNormal();

    // A started game hides the window; the object lives on, as the check on it shows.
    emit kit.views().contentPage()->gameStarted();
    QVERIFY(!window->isVisible());
}

void TestVeldmakLauncher::languageChange()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Lets the first turn finish before the log is cleared; otherwise its source requests would
    // mix with the calls of the language change.
    QTRY_COMPARE(kit.loadSteps(), (QList<int>{15, 20}));
    kit.log().clear();
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("ja_JP"));
    // The change takes effect inside setCurrentLanguage(), so the calls are already in the log.
    // The background is requested first, with a fresh trace id, then the page and the top bar
    // follow.
    const QString traceId = traceIdOf(kit.log(), QStringLiteral("request.getMainThumbnail(ja_JP,"));
    QCOMPARE(kit.log().calls(),
             QStringList({QStringLiteral("request.getMainThumbnail(ja_JP,%1)").arg(traceId),
                          QStringLiteral("media.SetLanguage(ja_JP)"),
                          QStringLiteral("media.SetSource(/content/main.png,%1)").arg(traceId),
                          QStringLiteral("content.onLanguageChanged(ja_JP)"),
                          QStringLiteral("topBar.updateRechargeEntry(ja_JP)")}));
    QCOMPARE(window->windowTitle(), translated(QStringLiteral("Veldmark"), QStringLiteral("ja_JP")));
    QCOMPARE(kite_components::KiteStyleManager::Instance()->currentLang(), QStringLiteral("ja_JP"));
    auto *tray = window->findChild<QSystemTrayIcon *>();
    QCOMPARE(tray->toolTip(), translated(QStringLiteral("Veldmark"), QStringLiteral("ja_JP")));

    // Later resource updates use the new language.
    kit.log().clear();
    // This slot takes no language, so the reload shows which one the window has kept. The work is
    // deferred, hence the wait.
    window->onUpdateResource();
    QTRY_VERIFY(kit.log().contains(QStringLiteral("content.reloadContent(ja_JP)")));
    // Both managers outlive this window and would carry Japanese into the tests that follow.
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("en_US"));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestVeldmakLauncher::resourceUpdate()
{
    LauncherWindowKit kit;
    // The translation manager stays at en_US here, so "de_DE" in the calls below can come only
    // from the language given to the constructor.
    const auto window = kit.makeWindow(QStringLiteral("de_DE"));
    QTRY_COMPARE(kit.loadSteps(), (QList<int>{15, 20}));
    kit.log().clear();
    emit kit.views().requestSource().updateResource();
    // On the next turn of the event loop.
    QVERIFY(kit.log().calls().isEmpty());
    // Waits for the full number of calls before comparing, so that the trace id is read from a
    // finished list. The order differs from a language change in one place: the page is reloaded
    // instead of being told the language.
    QTRY_COMPARE(kit.log().calls().size(), 5);
    const QString traceId = traceIdOf(kit.log(), QStringLiteral("request.getMainThumbnail(de_DE,"));
    QCOMPARE(kit.log().calls(),
             QStringList({QStringLiteral("request.getMainThumbnail(de_DE,%1)").arg(traceId),
                          QStringLiteral("media.SetLanguage(de_DE)"),
                          QStringLiteral("media.SetSource(/content/main.png,%1)").arg(traceId),
                          QStringLiteral("content.reloadContent(de_DE)"),
                          QStringLiteral("topBar.updateRechargeEntry(de_DE)")}));
}

void TestVeldmakLauncher::destroyedBeforeFirstTurn()
{
    LauncherWindowKit kit;
    auto window = kit.makeWindow();
    // Leaves a resource update pending next to the work that the constructor deferred, so the
    // window dies with both still waiting.
    window->onUpdateResource();
    window.reset();
    // Removes what construction and destruction logged; anything that appears afterwards comes
    // from a callback that outlived the window.
    kit.log().clear();
    // Gives the pending calls time to fire. They have to be dropped with the window, since running
    // them would use a destroyed object.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(kit.log().calls(), QStringList());
    // The sink belongs to the kit and still listens after the window is gone, so a late step 20
    // would show up here.
    QCOMPARE(kit.loadSteps(), QList<int>{15});
}

void TestVeldmakLauncher::destruction()
{
    LauncherWindowKit kit;
    auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // A QPointer turns null when its object is destroyed, which makes the check after the reset
    // possible without touching freed memory.
    QPointer<QObject> tray = window->findChild<QSystemTrayIcon *>();
    kit.log().clear();
    window.reset();
    // The video has to stop before anything else is taken down. value(0) gives an empty string for
    // an empty log, so a missing call fails the comparison and does not crash.
    QCOMPARE(kit.log().calls().value(0), QStringLiteral("media.StopVideo()"));
    QVERIFY(!tray);
    // A game exit after the window is gone reaches nobody.
    QVERIFY(!kit.views().contentPage());
}

// Creates a QApplication, which the widgets need, and runs the slots in their declared order. The
// moc output is included below because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestVeldmakLauncher)
#include "tst_veldmaklauncher.moc"

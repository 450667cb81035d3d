// The home page: which of its parts show for which content, what it asks the launch-server
// client and its neighbours, the BIOS layer's life, and where the columns stand.
#include "CommonWidget/backdropblurframe.h"
#include "CommonWidget/imagecarouselwidget.h"
#include "CommonWidget/switchwidget.h"
#include "Content/contentpageneighbours.h"
#include "Content/contenttemplateloader.h"
#include "Content/contentwidget.h"
#include "Content/gamecontrollerpanel.h"
#include "Game/View/gamecontrollerwidget.h"
#include "Game/View/gamemenu/bioschecklayer.h"

#include "FakeGameStateSource.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteStyleManager.h"

#include "MainWindowCallLog.h"
#include "RecordingBiosLayer.h"
#include "RecordingContentNeighbours.h"
#include "RecordingEventSink.h"
#include "RecordingGamePanel.h"
#include "RecordingRequestSource.h"
#include "RecordingSocialBar.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;

namespace {

// The page is built with this language and reads its content while it is being built, so what a
// test stores under this key before makePage() is on the page without a reload.
const QString kLang = QStringLiteral("en_US");
// A resource path, so a test that only needs some banner writes no picture into the template
// folder.
const QString kBannerResource = QStringLiteral(":/images/imgs/topbar/AppIco.png");

// The link ends in the content, so entries with different texts also differ in their links.
DisplayTextInfo entry(const QString &content)
{
    DisplayTextInfo info;
    info.content = content;
    info.link = QStringLiteral("https://news.example.test/") + content;
    info.date = QStringLiteral("12/17");
    return info;
}

// The link carries a number hashed from the path and not the path itself, which keeps slashes and
// colons out of it. One path gives one link throughout a run.
CarouselItem banner(const QString &local)
{
    CarouselItem item;
    item.local = local;
    item.link = QStringLiteral("https://banner.example.test/") + QString::number(qHash(local));
    return item;
}

// Searches the whole tree below the page, at any depth. The result is null when the name is
// unknown or the widget under that name is not a T, so renaming a part or changing its class has
// to be followed here.
template <typename T>
T *part(QWidget *page, const char *name)
{
    return page->findChild<T *>(QLatin1String(name));
}

// Reads the number of accepted items from outside: the carousel is expected to hold one checkable
// button for each item it took. Its icon buttons that cannot be checked are left out of the count.
int dotsOf(ImageCarouselWidget *carousel)
{
    int dots = 0;
    for (KiteIconButton *button : carousel->findChildren<KiteIconButton *>())
        dots += button->isCheckable() ? 1 : 0;
    return dots;
}

} // namespace

class TestContentPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void visibility_data();
    void visibility();
    void carouselItemsFromResourcesAndFiles();
    void askedInOrderForTheLanguage();
    void emptyLanguageAskedAsItIs();
    void neighboursNamedAndUsed();
    void languageChangeRefreshesVisibleBiosLayerOnly();
    void biosGuideUrlOnlyWhileShown();
    void biosLayerMadeOnceAndClosedOnce();
    void isDownLoadingFollowsPanel();
    void signalsPassedOn();
    void destroyedBeforeDeferredRelayout();
    void columnsInPlace();
    void carouselKeepsPlaceWithoutTexts();
    void defaultNeighbours();

private:
    // The page in a window of the home page's size, on screen.
    NxSDKLaunchContentWidget *makePage();

    // The members from here on are declared in the order in which they depend on each other. C++
    // destroys them in reverse, which is also the order cleanup() uses.
    std::unique_ptr<TestEnvironment> m_env;
    // The banner's exposures go here, not to the event tracker.
    std::unique_ptr<RecordingEventSink> m_events;
    // The client and the neighbours are built on a reference to this log, so it has to exist
    // before them and go after them.
    std::unique_ptr<MainWindowCallLog> m_log;
    // The page gets a plain pointer to it and does not own it, so the client must outlive the
    // window that holds the page.
    std::unique_ptr<RecordingRequestSource> m_client;
    // Handed to the page as a shared pointer. The test keeps its own share to reach the panel and
    // the social bar that the page had made.
    std::shared_ptr<RecordingContentNeighbours> m_neighbours;
    // Qt parent of the page: resetting it deletes the page and all its parts.
    std::unique_ptr<QWidget> m_window;
};

// The style manager is a single instance for the process, so its language is set once, before the
// first widget is built.
void TestContentPage::initTestCase()
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(kLang);
}

// Runs before every test and every data row, so no log entry or stored content carries over. The
// environment comes first, so the folders are in place before anything asks for them.
void TestContentPage::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_events = std::make_unique<RecordingEventSink>();
    m_log = std::make_unique<MainWindowCallLog>();
    m_client = std::make_unique<RecordingRequestSource>(*m_log);
    m_neighbours = std::make_shared<RecordingContentNeighbours>(*m_log);
}

// Takes things down in the reverse order of init(). The window goes first because the page in it
// still points to the client and the neighbours, and both of those still refer to the log.
void TestContentPage::cleanup()
{
    m_window.reset();
    m_neighbours.reset();
    m_client.reset();
    m_log.reset();
    m_events.reset();
    m_env.reset();
}

NxSDKLaunchContentWidget *TestContentPage::makePage()
{
    m_window = std::make_unique<QWidget>();
    // The positions in columnsInPlace() follow from this size: with a height of 612 the panel's
    // last row is 612 - 20 - 1 = 591, and with a width of 1280 the right column ends at 1280 - 16
    // - 1 = 1263.
    m_window->resize(1280, 612);
    auto *page = new NxSDKLaunchContentWidget(kLang, m_neighbours, m_client.get(), m_window.get());
    // The window has no layout, so the page would keep its default size if it were not fitted by
    // hand.
    page->setGeometry(m_window->rect());
    // Comes after the page is created: showing a window shows the children it has by then, while a
    // child added later stays hidden until it is shown itself.
    m_window->show();
    return page;
}

// The first four columns say what the client holds, the last four what must show. The panel shows
// if there is any content, the tabs if one of the three text lists has entries, the placeholder
// exactly when the tabs do not, and the carousel follows its own list alone.
void TestContentPage::visibility_data()
{
    QTest::addColumn<bool>("carousel");
    QTest::addColumn<bool>("actives");
    QTest::addColumn<bool>("announcements");
    QTest::addColumn<bool>("infos");
    QTest::addColumn<bool>("panelShown");
    QTest::addColumn<bool>("tabsShown");
    QTest::addColumn<bool>("placeholderShown");
    QTest::addColumn<bool>("carouselShown");
    // The placeholder is expected visible although the panel is hidden. Since isVisible() needs
    // every ancestor to be shown, the placeholder cannot be a child of the panel.
    QTest::newRow("nothing") << false << false << false << false << false << false << true << false;
    QTest::newRow("activities only") << false << true << false << false << true << true << false << false;
    QTest::newRow("notices only") << false << false << true << false << true << true << false << false;
    QTest::newRow("messages only") << false << false << false << true << true << true << false << false;
    QTest::newRow("carousel only") << true << false << false << false << true << false << true << true;
    QTest::newRow("carousel and notices") << true << false << true << false << true << true << false << true;
    QTest::newRow("everything") << true << true << true << true << true << true << false << true;
}

void TestContentPage::visibility()
{
    QFETCH(bool, carousel);
    QFETCH(bool, actives);
    QFETCH(bool, announcements);
    QFETCH(bool, infos);
    QFETCH(bool, panelShown);
    QFETCH(bool, tabsShown);
    QFETCH(bool, placeholderShown);
    QFETCH(bool, carouselShown);
    // Content is stored before the page is made, because the constructor already asks for it. A
    // list whose flag is false is not set at all, so its row also covers a language the client has
    // nothing for.
    if (carousel)
        m_client->setCarouselItems(kLang, {banner(kBannerResource)});
    if (actives)
        m_client->setActives(kLang, {entry("a1"), entry("a2")});
    if (announcements)
        m_client->setAnnouncements(kLang, {entry("n1")});
    if (infos)
        m_client->setInfos(kLang, {entry("m1")});
    NxSDKLaunchContentWidget *page = makePage();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(part<BackdropBlurFrame>(page, "NxSDKLaunchContentWidget_m_leftPanel")->isVisible(), panelShown);
    auto *texts = part<NxSDKSwitchTextWidget>(page, "NxSDKLaunchContentWidget_m_textInfo");
    // isVisibleTo() answers for the chain up to the page only, so a part inside a hidden panel
    // counts as not shown whatever its own flag says.
    QCOMPARE(texts->isVisibleTo(page), tabsShown);
    QCOMPARE(part<QWidget>(page, "m_textInfoPlaceholder")->isVisible(), placeholderShown);
    QCOMPARE(part<ImageCarouselWidget>(page, "m_carouseWidget")->isVisibleTo(page), carouselShown);
    // Each tab shows exactly when its list has entries.
    QCOMPARE(!part<KiteIconTextButton>(page, "NxSDKSwitchTextWidget_m_activitiesBtn")->isHidden(), actives);
    // isHidden() looks at the button's own flag, not at its ancestors, so a tab is judged by its
    // own list even in rows where the whole row of tabs is hidden.
    QCOMPARE(!part<KiteIconTextButton>(page, "NxSDKSwitchTextWidget_m_noticeBtn")->isHidden(), announcements);
    QCOMPARE(!part<KiteIconTextButton>(page, "NxSDKSwitchTextWidget_m_msgBtn")->isHidden(), infos);
    // The placeholder is as high as the tabs are when they are built.
    QCOMPARE(part<QWidget>(page, "m_textInfoPlaceholder")->height(), NxSDKSwitchTextWidget().sizeHint().height());

    // The next content replaces this one whole.
    m_client->setCarouselItems(kLang, {});
    // Only activities are left, whatever the row started with. After "everything" the carousel and
    // the notice tab have to disappear, after "nothing" the panel and the tabs have to appear.
    m_client->setActives(kLang, {entry("only")});
    m_client->setAnnouncements(kLang, {});
    m_client->setInfos(kLang, {});
    page->reloadContent(kLang);
    QVERIFY(part<BackdropBlurFrame>(page, "NxSDKLaunchContentWidget_m_leftPanel")->isVisible());
    QVERIFY(texts->isVisible());
    QVERIFY(!part<ImageCarouselWidget>(page, "m_carouseWidget")->isVisibleTo(page));
    QVERIFY(part<KiteIconTextButton>(page, "NxSDKSwitchTextWidget_m_noticeBtn")->isHidden());
}

void TestContentPage::carouselItemsFromResourcesAndFiles()
{
    const QString base = ContentTemplateLoader::templateDir();
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    // QImage::save() creates no folders, so the path has to be there first.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/images")));
    QVERIFY(picture.save(base + QStringLiteral("/images/banner.png")));
    // A file that is there but no picture is added too: nothing checks that it decodes.
    QVERIFY(TestEnvironment::writeFile(base + QStringLiteral("/images/broken.png"), "not a picture"));
    m_client->setCarouselItems(kLang, {banner(QStringLiteral(":/images/imgs/missing/banner.png")),
                                       banner(QStringLiteral("images/missing.png")),
                                       banner(QStringLiteral("images/banner.png")),
                                       banner(QStringLiteral("images/broken.png")),
                                       banner(QStringLiteral("../outside.png"))});
    // The file exists by the time the page is built, so a mere test for existence would not keep
    // this item out.
    QVERIFY(TestEnvironment::writeFile(base + QStringLiteral("/../outside.png"), "outside"));
    NxSDKLaunchContentWidget *page = makePage();
    auto *carousel = part<ImageCarouselWidget>(page, "m_carouseWidget");
    // Five items go in and three get a dot. The one named images/missing.png is among those left
    // out, as the reload with that item alone shows below.
    QCOMPARE(dotsOf(carousel), 3);
    QVERIFY(carousel->isVisibleTo(page));

    // Every item skipped: the carousel hides.
    m_client->setCarouselItems(kLang, {banner(QStringLiteral("images/missing.png"))});
    page->reloadContent(kLang);
    // Counted straight after the reload, with no event loop in between, so the old dots must be
    // gone by the time reloadContent() returns and not merely be scheduled for deletion.
    QCOMPARE(dotsOf(carousel), 0);
    QVERIFY(!carousel->isVisibleTo(page));
}

void TestContentPage::askedInOrderForTheLanguage()
{
    NxSDKLaunchContentWidget *page = makePage();
    // Building the page already made these calls for en_US. Without clearing them the comparison
    // of the whole log would fail.
    m_log->clear();
    page->reloadContent(QStringLiteral("ja_JP"));
    QCOMPARE(m_log->calls(), QStringList({"request.getActives(ja_JP)", "request.getAnnouncements(ja_JP)",
                                          "request.getInfos(ja_JP)", "request.getCarouselItems(ja_JP)",
                                          "social.setItemsForLanguage(ja_JP)", "panel.retranslateUi()"}));
    m_log->clear();
    // A change of language makes the same six calls as a reload. The request for a new BIOS guide
    // address is absent because no layer is on show.
    page->onLanguageChanged(QStringLiteral("ko_KR"));
    QCOMPARE(m_log->calls(), QStringList({"request.getActives(ko_KR)", "request.getAnnouncements(ko_KR)",
                                          "request.getInfos(ko_KR)", "request.getCarouselItems(ko_KR)",
                                          "social.setItemsForLanguage(ko_KR)", "panel.retranslateUi()"}));
}

// An empty language is passed on as a key like any other and is not replaced by the language the
// page was built with.
void TestContentPage::emptyLanguageAskedAsItIs()
{
    m_client->setActives(QString(), {entry("for the empty key")});
    NxSDKLaunchContentWidget *page = makePage();
    m_log->clear();
    page->reloadContent(QString());
    QCOMPARE(m_log->callsStartingWith(QStringLiteral("request.")),
             QStringList({"request.getActives()", "request.getAnnouncements()", "request.getInfos()",
                          "request.getCarouselItems()"}));
    QVERIFY(m_log->contains(QStringLiteral("social.setItemsForLanguage()")));
    // Nothing is stored for en_US, so the tabs can only be visible because the list under the
    // empty key was fetched and displayed.
    QVERIFY(part<NxSDKSwitchTextWidget>(page, "NxSDKLaunchContentWidget_m_textInfo")->isVisible());
}

void TestContentPage::neighboursNamedAndUsed()
{
    NxSDKLaunchContentWidget *page = makePage();
    QCOMPARE(page->objectName(), QStringLiteral("NxSDKLaunchContentWidget"));
    QCOMPARE(m_window->findChild<NxSDKLaunchContentWidget *>(), page);
    QCOMPARE(m_neighbours->panel()->objectName(), QStringLiteral("m_gameControllerWidget"));
    QCOMPARE(m_neighbours->panel()->parentWidget()->objectName(),
             QStringLiteral("NxSDKLaunchContentWidget_m_gameControllerFrame"));
    QCOMPARE(m_neighbours->socialBar()->objectName(), QStringLiteral("NxSDKLaunchContentWidget_m_socialBar"));
    QCOMPARE(m_neighbours->socialBar()->parentWidget()->objectName(),
             QStringLiteral("NxSDKLaunchContentWidget_m_rightContent"));
    // The first entry of the log since it was created: customer service is switched on before the
    // bar gets its items. The two counts below show that construction fills the bar and translates
    // the panel once, not twice.
    QCOMPARE(m_log->calls().mid(0, 1), QStringList{"social.setCustomServiceEnabled(true)"});
    QCOMPARE(m_log->count(QStringLiteral("social.setItemsForLanguage(en_US)")), 1);
    QCOMPARE(m_log->count(QStringLiteral("panel.retranslateUi()")), 1);
}

void TestContentPage::languageChangeRefreshesVisibleBiosLayerOnly()
{
    NxSDKLaunchContentWidget *page = makePage();
    // The log is not cleared in this test, so the counts add up: 0 before the layer was ever
    // shown, 1 after the change while it is visible, and still 1 after a change while hidden and
    // after a reload.
    const QString refresh = QStringLiteral("request.refreshBiosGuideUrl()");
    page->onLanguageChanged(QStringLiteral("de_DE"));
    QCOMPARE(m_log->count(refresh), 0);
    page->showBiosCheckLayer(QStringLiteral("https://guide.example.test/bios"));
    page->onLanguageChanged(QStringLiteral("fr_FR"));
    QCOMPARE(m_log->count(refresh), 1);
    page->hideBiosCheckLayer();
    page->onLanguageChanged(QStringLiteral("ru_RU"));
    QCOMPARE(m_log->count(refresh), 1);
    // A reload is not a change of language.
    page->showBiosCheckLayer(QStringLiteral("https://guide.example.test/bios"));
    page->reloadContent(QStringLiteral("ru_RU"));
    QCOMPARE(m_log->count(refresh), 1);
}

void TestContentPage::biosGuideUrlOnlyWhileShown()
{
    NxSDKLaunchContentWidget *page = makePage();
    m_log->clear();
    // An address that arrives before the layer exists is dropped, not kept for later, and it does
    // not cause a layer to be made. Hiding is likewise harmless at this point.
    page->updateBiosGuideUrl(QStringLiteral("https://guide.example.test/early"));
    page->hideBiosCheckLayer();
    QVERIFY(m_log->calls().isEmpty());
    QCOMPARE(m_neighbours->biosLayersMade(), 0);

    page->showBiosCheckLayer(QStringLiteral("https://guide.example.test/1"));
    // The address is set before the overlay is shown, so the layer never appears with the previous
    // one.
    QCOMPARE(m_log->calls(), QStringList({"bios.setGuideUrl(https://guide.example.test/1)", "bios.showOverlay()"}));
    auto *layer = page->findChild<RecordingBiosLayer *>();
    QVERIFY(layer && layer->isVisible());
    QCOMPARE(layer->parentWidget(), page);
    m_log->clear();
    page->updateBiosGuideUrl(QStringLiteral("https://guide.example.test/2"));
    QCOMPARE(m_log->calls(), QStringList{"bios.setGuideUrl(https://guide.example.test/2)"});
    page->hideBiosCheckLayer();
    // Hiding keeps the object alive: the same pointer is still used here. While hidden, the layer
    // gets no new addresses; the next show brings its own.
    QVERIFY(!layer->isVisible());
    m_log->clear();
    page->updateBiosGuideUrl(QStringLiteral("https://guide.example.test/3"));
    QVERIFY(m_log->calls().isEmpty());
    page->showBiosCheckLayer(QStringLiteral("https://guide.example.test/4"));
    QCOMPARE(m_log->calls(), QStringList({"bios.setGuideUrl(https://guide.example.test/4)", "bios.showOverlay()"}));
}

void TestContentPage::biosLayerMadeOnceAndClosedOnce()
{
    NxSDKLaunchContentWidget *page = makePage();
    page->showBiosCheckLayer(QStringLiteral("https://guide.example.test/a"));
    page->showBiosCheckLayer(QStringLiteral("https://guide.example.test/b"));
    QCOMPARE(m_neighbours->biosLayersMade(), 1);
    const QList<BiosLayerView *> layers = page->findChildren<BiosLayerView *>();
    QCOMPARE(layers.size(), 1);
    // A second show must not connect the signal again. With two connections this one emission
    // would reach the client twice and the count would be 2.
    emit layers.first()->sClosed();
    QCOMPARE(m_log->count(QStringLiteral("request.onBiosCheckLayerClosed()")), 1);
}

void TestContentPage::isDownLoadingFollowsPanel()
{
    NxSDKLaunchContentWidget *page = makePage();
    QVERIFY(!page->isDownLoading());
    m_neighbours->panel()->setDownloading(true);
    QVERIFY(page->isDownLoading());
    m_neighbours->panel()->setDownloading(false);
    QVERIFY(!page->isDownLoading());
    // The page must still be able to answer after its clean-up for exit.
    page->cleanupBeforeExit();
    QVERIFY(!page->isDownLoading());
}

void TestContentPage::signalsPassedOn()
{
    NxSDKLaunchContentWidget *page = makePage();
    QSignalSpy exits(page, &ContentPageView::gameExit);
    QSignalSpy starts(page, &ContentPageView::gameStarted);
    emit m_neighbours->panel()->gameStarted();
    // Code 3 and CrashExit differ from the default values 0 and NormalExit, so an argument lost on
    // the way to the page's own signal is noticed.
    emit m_neighbours->panel()->gameExit(3, QProcess::CrashExit);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().at(0).toInt(), 3);
    QCOMPARE(exits.first().at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
}

void TestContentPage::destroyedBeforeDeferredRelayout()
{
    m_client->setActives(kLang, {entry("a")});
    // A QPointer turns null when its object is deleted, which the check below relies on. Deleting
    // the page also takes it out of its window, so cleanup() does not delete it again.
    QPointer<NxSDKLaunchContentWidget> page = makePage();
    page->reloadContent(kLang);
    delete page.data();
    QVERIFY(page.isNull());
    // The relayout queued by the reload finds no page and is dropped.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The page's parts all lived below it, so nothing may be left in the window.
    QVERIFY(m_window->findChildren<QWidget *>().isEmpty());
}

void TestContentPage::columnsInPlace()
{
    m_client->setCarouselItems(kLang, {banner(kBannerResource)});
    m_client->setActives(kLang, {entry("a1")});
    NxSDKLaunchContentWidget *page = makePage();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Lets the queued relayout run; measured earlier, the parts could still stand where they were
    // before it.
    QCoreApplication::processEvents();
    // The parts sit at different depths, so each position is mapped to the page before it is
    // compared. QRect counts its last pixel as right() and bottom(), which is why the expected
    // edges carry a - 1.
    const auto inPage = [page](QWidget *widget) { return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size()); };
    const QRect panel = inPage(part<QWidget>(page, "NxSDKLaunchContentWidget_m_leftPanel"));
    QCOMPARE(panel.left(), 32);
    QCOMPARE(panel.bottom(), page->height() - 20 - 1);
    QCOMPARE(panel.width(), 456);
    const QRect carousel = inPage(part<QWidget>(page, "m_carouseWidget"));
    QCOMPARE(carousel.topLeft(), panel.topLeft() + QPoint(4, 0));
    const QRect texts = inPage(part<QWidget>(page, "NxSDKLaunchContentWidget_m_textInfo"));
    QCOMPARE(texts.top(), carousel.bottom() + 1);
    const QRect right = inPage(part<QWidget>(page, "NxSDKLaunchContentWidget_m_rightContent"));
    QCOMPARE(right.right(), page->width() - 16 - 1);
    QCOMPARE(right.top(), 0);
    const QRect social = inPage(m_neighbours->socialBar());
    QCOMPARE(social.top(), 50);
    const QRect game = inPage(m_neighbours->panel());
    QCOMPARE(game.bottom(), page->height() - 1);
    // The game column touches the right column without a gap: its last pixel is directly before
    // the first one of its neighbour. Towards the left panel only an overlap is ruled out.
    QCOMPARE(game.right() + 1, right.left());
    QVERIFY(game.left() > panel.right());
}

void TestContentPage::carouselKeepsPlaceWithoutTexts()
{
    m_client->setCarouselItems(kLang, {banner(kBannerResource)});
    m_client->setActives(kLang, {entry("a1")});
    NxSDKLaunchContentWidget *page = makePage();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCoreApplication::processEvents();
    auto *carousel = part<QWidget>(page, "m_carouseWidget");
    const QPoint withTexts = carousel->mapTo(page, QPoint(0, 0));
    // With the activities gone the tabs hide and the placeholder, which has their height, takes
    // their room. Without it the carousel would move when the texts go.
    m_client->setActives(kLang, {});
    page->reloadContent(kLang);
    QCoreApplication::processEvents();
    QVERIFY(part<QWidget>(page, "m_textInfoPlaceholder")->isVisible());
    QCOMPARE(carousel->mapTo(page, QPoint(0, 0)), withTexts);
}

// Uses the real parts in place of the recording ones, first each on its own and then inside a
// page.
void TestContentPage::defaultNeighbours()
{
    QWidget host;
    LauncherServices services;
    // One object serves as source of the state and of the events.
    const auto game = std::make_shared<FakeGameStateSource>();
    services.gameState = game;
    services.gameEvents = game;
    services.requestSource = m_client.get();
    ContentPageNeighbours defaults(services);
    GamePanelView *panel = defaults.createGamePanel(&host);
    // The real panel is a wrapper around the game controller widget, so the test checks both that
    // the inner widget sits in it and that the inner signal comes out through the wrapper.
    auto *real = qobject_cast<GameControllerPanel *>(panel);
    QVERIFY(real);
    QCOMPARE(real->panel()->parentWidget(), panel);
    QVERIFY(!panel->isDownLoading());
    QSignalSpy started(panel, &GamePanelView::gameStarted);
    emit real->panel()->gameStarted();
    QCOMPARE(started.count(), 1);
    QVERIFY(defaults.createSocialBar(&host));
    QVERIFY(qobject_cast<BIOSCheckLayer *>(defaults.createBiosLayer(&host)));

    // The default parts without a client: empty lists.
    services.requestSource = nullptr;
    NxSDKLaunchContentWidget page(kLang, std::make_shared<ContentPageNeighbours>(services), nullptr);
    // Here the name belongs to the inner widget and its parent is the wrapper, whereas a recording
    // panel carries the name itself.
    auto *named = page.findChild<GameControllerWidget *>(QStringLiteral("m_gameControllerWidget"));
    QVERIFY(named);
    QVERIFY(qobject_cast<GameControllerPanel *>(named->parentWidget()));
    QVERIFY(!page.isDownLoading());
    page.showBiosCheckLayer(QStringLiteral("https://guide.example.test/bios"));
    QVERIFY(page.findChild<BIOSCheckLayer *>());
    // A layer has been made and there is no client, so the change of language has to get through
    // without one.
    page.onLanguageChanged(QStringLiteral("de_DE"));
}

QTEST_MAIN(TestContentPage)
#include "tst_contentpage.moc"

// The social-media bar: the buttons it makes from the content template's entries, how they
// prepare the shared popup and what their clicks open and track.
#include "CommonWidget/nxsdktopbar_popuptipwidget.h"
#include "TopBar/socialbehavior.h"
#include "TopBar/socialmediabar.h"
#include "TopBar/socialmediabutton.h"
#include "TopBar/socialmediaprovider.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "MainWindowCallLog.h"
#include "RecordingEventSink.h"
#include "RecordingRequestSource.h"
#include "TestEnvironment.h"
#include "UrlRecorder.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Checks the social-media bar from resolved template entries to opened addresses and tracked
// events. Each test gets a new window and a bar whose source returns nothing, and fills the bar
// through setItems. hover() then prepares the one popup that the buttons share, and clicks on a
// button or on the popup's jump button are read back from m_urls and m_sink. Hovering leaves
// events of its own, so tests clear the sink before the step they measure.
const QString kLang = QStringLiteral("en_US");

// Jump link and share address start out equal; tests that need to tell them apart overwrite one of
// them.
SocialMediaItem entry(const QString &name)
{
    SocialMediaItem item;
    item.name = name;
    item.shareUrl = QStringLiteral("https://share.example.test/") + name;
    item.jumpLink = item.shareUrl;
    return item;
}

// Builds by hand what SocialMediaProvider::resolve would return, so the bar can be tested without
// a template. No QR path means no image in the popup.
ResolvedSocialItem resolved(const SocialMediaItem &item, const QString &qrcodePath = QString())
{
    ResolvedSocialItem r;
    r.item = item;
    r.qrcodePath = qrcodePath;
    return r;
}

// Reads the layout and not the bar's children: replaced buttons remain children until their
// deferred deletion, while the layout already shows the new state.
QStringList buttonNames(const SocialMediaBar &bar)
{
    QStringList names;
    auto *layout = bar.layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *button = qobject_cast<SocialMediaButton *>(layout->itemAt(i)->widget()))
            names << button->objectName();
    }
    return names;
}

// Keeps only "home" events of the top-bar category, so other events do not upset the counts.
QList<RecordingEventSink::Event> topBarEvents(const RecordingEventSink &sink)
{
    QList<RecordingEventSink::Event> events;
    const QList<RecordingEventSink::Event> all = sink.events();
    for (const RecordingEventSink::Event &event : all) {
        if (event.name == QLatin1String("home") && event.params.value("category") == QLatin1String("top_bar"))
            events << event;
    }
    return events;
}

// The one top-bar event expected.
void verifyOneEvent(const QList<RecordingEventSink::Event> &events, const QString &subCategory, const QString &type,
                    const QString &url)
{
    // On a wrong count the check leaves this helper, so an empty list is not indexed below. The
    // calling test is marked failed but runs on.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].params.value("sub_category").toString(), subCategory);
    QCOMPARE(events[0].params.value("type").toString(), type);
    QCOMPARE(events[0].params.value("url").toString(), url);
}

} // namespace

class TestSocialBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void resolvesAssetPaths_data();
    void resolvesAssetPaths();
    void languageWithoutEntries();
    void setItemsTwiceKeepsTheSecond();
    void buttonLook();
    void popupForEntry_data();
    void popupForEntry();
    void onlyLastHoveredAnswersJump();
    void clickHidesPopupThenOpens();
    void clickOpensAndTracks_data();
    void clickOpensAndTracks();
    void customerServicePopup();

private:
    SocialMediaButton *hover(const QString &name);
    kite_components::KiteIconTextButton *jumpButton() const;

    std::unique_ptr<TestEnvironment> m_env;
    QString m_qrPath;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through Qt's parent relation, so it is not deleted here; cleanup clears it
    // once the window is gone.
    SocialMediaBar *m_bar = nullptr;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<UrlRecorder> m_urls;
};

void TestSocialBar::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // Language and style are set up before the first widget is made in init.
    QVERIFY(TranslationManager::instance()->init(kLang, QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(kLang);
    m_qrPath = m_env->path(QStringLiteral("qr.png"));
    // A real image file, since the popup tests check that the image is visible when an entry has a
    // QR path.
    QImage qr(138, 138, QImage::Format_RGB32);
    qr.fill(Qt::white);
    QVERIFY(qr.save(m_qrPath));
}

void TestSocialBar::init()
{
    // Parks the cursor outside the window, which spans 600 to 799 across and 200 to 599 down. A
    // cursor over the bar could cause enter events besides those hover() sends.
    QCursor::setPos(QPoint(1500, 900));
    m_sink = std::make_unique<RecordingEventSink>();
    m_urls = std::make_unique<UrlRecorder>();
    m_window = std::make_unique<QWidget>();
    m_window->setGeometry(600, 200, 200, 400);
    auto *column = new QVBoxLayout(m_window.get());
    // The source returns an empty list, so the bar shows only what a test passes to setItems.
    m_bar = new SocialMediaBar(m_window.get(), [](const QString &) { return QList<ResolvedSocialItem>(); });
    column->addWidget(m_bar, 0, Qt::AlignTop | Qt::AlignHCenter);
    m_window->show();
    // isVisible() is true only when the parent windows are shown too, so the window must be up
    // before any test looks at a button or the popup.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The window goes first and takes the bar with it. Deletions still queued run next, while the sink
// and the address recorder exist, and those two are released last.
void TestSocialBar::cleanup()
{
    m_window.reset();
    m_bar = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_urls.reset();
    m_sink.reset();
}

// Returns null when the bar has no button of that name, which callers turn into a failure with
// QVERIFY.
SocialMediaButton *TestSocialBar::hover(const QString &name)
{
    auto *button = m_bar->findChild<SocialMediaButton *>(name);
    if (!button)
        return nullptr;
    // Offscreen, no pointer move makes a widget count as under the mouse, so the button gets
    // its enter event straight. The cursor stays away from the bar: the popup would otherwise
    // find it over an anchor that is not under the mouse and send a second enter of its own.
    const QPointF local = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(local);
    QEnterEvent enter(local, button->window()->mapFromGlobal(global), global);
    // Delivered at once, within this call; processEvents() then runs whatever the enter event has
    // queued before the caller looks at the popup.
    QCoreApplication::sendEvent(button, &enter);
    QCoreApplication::processEvents();
    return button;
}

kite_components::KiteIconTextButton *TestSocialBar::jumpButton() const
{
    return m_bar->popup()->findChild<kite_components::KiteIconTextButton *>(
        QStringLiteral("TopBarPopupWidget_texticon_btn"));
}

void TestSocialBar::resolvesAssetPaths_data()
{
    QTest::addColumn<bool>("serverTemplate");
    QTest::addColumn<QString>("iconLocal");
    QTest::addColumn<QString>("qrcodeLocal");
    QTest::addColumn<QString>("qrcodeCdn");
    QTest::addColumn<QString>("iconPath");   // relative to the template folder, or as it stands
    QTest::addColumn<QString>("qrcodePath"); // likewise; empty for none
    QTest::newRow("relative icon, local QR") << true << "icons/x.png" << "qr/x.png" << ""
                                             << "icons/x.png" << "qr/x.png";
    // The CDN path is used only when no local QR is given.
    QTest::newRow("local QR wins over the CDN one")
        << true << "icons/x.png" << "qr/local.png" << "qr/cdn.png" << "icons/x.png" << "qr/local.png";
    QTest::newRow("relative CDN QR") << true << "icons/x.png" << "" << "qr/cdn.png" << "icons/x.png"
                                     << "qr/cdn.png";
    // A remote address is not a file the popup can load, so it resolves to no QR path rather than
    // being joined to the folder.
    QTest::newRow("https CDN QR gives no image")
        << true << "icons/x.png" << "" << "https://cdn.example.test/qr.png" << "icons/x.png" << "";
    QTest::newRow("no icon, no QR") << true << "" << "" << "" << "" << "";
    QTest::newRow("fallback resource paths unchanged")
        << false << ":/images/imgs/socialMedia/x.png" << "" << "" << ":/images/imgs/socialMedia/x.png" << "";
}

// Resolves two entries, the second one only to show that the order is kept and that later entries
// are not lost.
void TestSocialBar::resolvesAssetPaths()
{
    QFETCH(bool, serverTemplate);
    QFETCH(QString, iconLocal);
    QFETCH(QString, qrcodeLocal);
    QFETCH(QString, qrcodeCdn);
    QFETCH(QString, iconPath);
    QFETCH(QString, qrcodePath);
    const QString dir = serverTemplate ? m_env->path(QStringLiteral("template")) : QString();
    // A relative path is joined to the template folder, so "icons/x.png" becomes
    // "template/icons/x.png" inside the test's folder. Empty paths and resource paths starting
    // with ":/" stay as they are.
    const auto expected = [&dir](const QString &path) {
        return path.isEmpty() || path.startsWith(QLatin1String(":/")) ? path
                                                                       : QDir::cleanPath(dir + QLatin1Char('/') + path);
    };
    SocialMediaItem item = entry(QStringLiteral("twitter"));
    item.iconLocal = iconLocal;
    item.qrcodeLocal = qrcodeLocal;
    item.qrcodeCdn = qrcodeCdn;
    MainWindowCallLog log;
    RecordingRequestSource client(log);
    client.setSocialMediaItems(kLang, {item, entry(QStringLiteral("discord"))});

    const QList<ResolvedSocialItem> list = SocialMediaProvider::resolve(kLang, client, dir);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].item, item);
    QCOMPARE(list[0].kind, 0);
    QCOMPARE(list[0].iconPath, expected(iconPath));
    QCOMPARE(list[0].qrcodePath, expected(qrcodePath));
    QCOMPARE(list[1].item.name, QStringLiteral("discord"));
}

// A language without entries gives an empty list and does not borrow those of another language.
// The bar must then still offer the customer-service button when that is enabled, and nothing at
// all when it is not.
void TestSocialBar::languageWithoutEntries()
{
    MainWindowCallLog log;
    RecordingRequestSource client(log);
    client.setSocialMediaItems(kLang, {entry(QStringLiteral("twitter"))});
    const QList<ResolvedSocialItem> list = SocialMediaProvider::resolve(QStringLiteral("ko_KR"), client, QString());
    QVERIFY(list.isEmpty());

    m_bar->setCustomServiceEnabled(true);
    m_bar->setItems(list);
    QCOMPARE(buttonNames(*m_bar), QStringList{QStringLiteral("service")});
    QCOMPARE(m_bar->count(), 1);
    auto *service = m_bar->findChild<SocialMediaButton *>(QStringLiteral("service"));
    // The service button carries kind 2, where entries resolved from the template have kind 0.
    QCOMPARE(service->item().kind, 2);
    QCOMPARE(service->item().iconPath, QStringLiteral(":/images/imgs/topbar/Service.png"));
    // Loads the icon, so a path that is right in form but missing from the resources fails here.
    QVERIFY(!QImage(service->item().iconPath).isNull());

    m_bar->setCustomServiceEnabled(false);
    m_bar->setItems(list);
    QCOMPARE(m_bar->count(), 0);
}

// The second list replaces the first instead of adding to it, and the service button stays last.
void TestSocialBar::setItemsTwiceKeepsTheSecond()
{
    m_bar->setCustomServiceEnabled(true);
    m_bar->setItems({resolved(entry("twitter")), resolved(entry("youtube"))});
    QCOMPARE(buttonNames(*m_bar), (QStringList{"twitter", "youtube", "service"}));
    // A QPointer turns null when its object is deleted, which lets the test see both the delay and
    // the deletion.
    QPointer<SocialMediaButton> first = m_bar->findChild<SocialMediaButton *>(QStringLiteral("twitter"));
    m_bar->setItems({resolved(entry("discord"))});
    // Out of the layout at once, deleted once the event loop turns.
    QCOMPARE(buttonNames(*m_bar), (QStringList{"discord", "service"}));
    QVERIFY(first);
    // Runs the queued deletions without turning the whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QStringList alive;
    const QList<SocialMediaButton *> children = m_bar->findChildren<SocialMediaButton *>();
    for (SocialMediaButton *button : children)
        alive << button->objectName();
    // Sorted because the check is about which buttons are left, not about their order among the
    // children.
    alive.sort();
    QCOMPARE(alive, (QStringList{"discord", "service"}));
    QCOMPARE(m_bar->count(), 2);
}

void TestSocialBar::buttonLook()
{
    m_bar->setItems({resolved(entry("twitter"))});
    auto *button = m_bar->findChild<SocialMediaButton *>(QStringLiteral("twitter"));
    QCOMPARE(button->size(), QSize(36, 36));
    QVERIFY(button->hasMouseTracking());
    QCOMPARE(m_bar->layout()->spacing(), 16);
    QCOMPARE(m_bar->minimumWidth(), 36);
    // The new size must reach buttons that already exist, not only those made by a later setItems
    // call.
    m_bar->setIconSize(QSize(40, 40));
    QCOMPARE(button->size(), QSize(40, 40));
}

// The rows fix three rules: the popup shows when there is a QR image or content, the image needs
// the QR path, and the jump button needs content as well as an address. "QR without content"
// therefore has a jump link but no button.
void TestSocialBar::popupForEntry_data()
{
    QTest::addColumn<bool>("qr");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("jumpLink");
    QTest::addColumn<QString>("shareUrl");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("imageShown");
    QTest::addColumn<bool>("buttonShown");
    const QString jump = QStringLiteral("https://jump.example.test/a");
    const QString share = QStringLiteral("https://share.example.test/a");
    QTest::newRow("QR and content") << true << "Follow us" << jump << share << true << true << true;
    QTest::newRow("QR without content") << true << "" << jump << share << true << true << false;
    QTest::newRow("content without QR") << false << "Follow us" << jump << share << true << false << true;
    QTest::newRow("content, share address only") << false << "Follow us" << "" << share << true << false << true;
    QTest::newRow("content without any address") << false << "Follow us" << "" << "" << true << false << false;
    QTest::newRow("neither QR nor content") << false << "" << jump << share << false << false << false;
}

void TestSocialBar::popupForEntry()
{
    QFETCH(bool, qr);
    QFETCH(QString, content);
    QFETCH(QString, jumpLink);
    QFETCH(QString, shareUrl);
    QFETCH(bool, shown);
    QFETCH(bool, imageShown);
    QFETCH(bool, buttonShown);
    SocialMediaItem item = entry(QStringLiteral("weixin"));
    item.content = content;
    item.jumpLink = jumpLink;
    item.shareUrl = shareUrl;
    // Another entry's popup is showing first: an entry without anything to show hides it.
    SocialMediaItem other = entry(QStringLiteral("other"));
    other.content = QStringLiteral("Other");
    m_bar->setItems({resolved(other), resolved(item, qr ? m_qrPath : QString())});
    QVERIFY(hover(QStringLiteral("other")));
    QVERIFY(m_bar->popup()->isVisible());
    // Drops the hover event of the other entry, so only the one under test is counted.
    m_sink->clear();

    QVERIFY(hover(QStringLiteral("weixin")));
    TopBarPopupWidget *popup = m_bar->popup();
    QCOMPARE(popup->isVisible(), shown);
    const QList<RecordingEventSink::Event> events = topBarEvents(*m_sink);
    // The popup of the previous entry must have been hidden, and an entry that shows nothing
    // tracks nothing.
    if (!shown) {
        QVERIFY(events.isEmpty());
        return;
    }
    auto *image = popup->findChild<kite_components::KiteLabel *>(QStringLiteral("TopBarPopupWidget_imageLabel"));
    QVERIFY(image);
    QCOMPARE(image->isVisible(), imageShown);
    QCOMPARE(jumpButton()->isVisible(), buttonShown);
    // The event carries the share address even in rows that have a different jump link.
    verifyOneEvent(events, QStringLiteral("hover"), QStringLiteral("weixin"), shareUrl);
}

// Both buttons use the same popup. If the first hover still answered, one press would open two
// addresses and track two events.
void TestSocialBar::onlyLastHoveredAnswersJump()
{
    SocialMediaItem first = entry(QStringLiteral("first"));
    first.content = QStringLiteral("First");
    SocialMediaItem second = entry(QStringLiteral("second"));
    second.content = QStringLiteral("Second");
    second.jumpLink = QStringLiteral("https://jump.example.test/second");
    m_bar->setItems({resolved(first), resolved(second)});
    QVERIFY(hover(QStringLiteral("first")));
    QVERIFY(hover(QStringLiteral("second")));
    m_sink->clear();
    QVERIFY(jumpButton()->isVisible());
    jumpButton()->click();
    QCOMPARE(m_urls->urls(), QList<QUrl>{QUrl(second.jumpLink)});
    const QList<RecordingEventSink::Event> events = topBarEvents(*m_sink);
    verifyOneEvent(events, QStringLiteral("click"), QStringLiteral("second"), second.shareUrl);
}

void TestSocialBar::clickHidesPopupThenOpens()
{
    SocialMediaItem item = entry(QStringLiteral("discord"));
    item.content = QStringLiteral("Join");
    m_bar->setItems({resolved(item, m_qrPath)});
    SocialMediaButton *button = hover(QStringLiteral("discord"));
    QVERIFY(m_bar->popup()->isVisible());
    bool hiddenBeforeOpen = false;
    // The lambda runs while the hide signal is being sent. An empty address list at that moment
    // proves that the popup was hidden before anything was opened.
    QObject::connect(m_bar->popup(), &TopBarPopupWidget::sigHide, this,
                     [&] { hiddenBeforeOpen = m_urls->urls().isEmpty(); });
    button->click();
    QVERIFY(!m_bar->popup()->isVisible());
    QVERIFY(hiddenBeforeOpen);
    QCOMPARE(m_urls->urls(), QList<QUrl>{QUrl(item.jumpLink)});
}

void TestSocialBar::clickOpensAndTracks_data()
{
    QTest::addColumn<QString>("jumpLink");
    QTest::addColumn<QString>("shareUrl");
    QTest::addColumn<QString>("opened"); // empty: nothing
    const QString share = QStringLiteral("https://share.example.test/x");
    QTest::newRow("jump link") << "https://jump.example.test/x" << share << "https://jump.example.test/x";
    // The share address stands in only for an empty jump link. The next row has a jump link that
    // is not opened, and there the share address does not replace it.
    QTest::newRow("share address when no jump link") << "" << share << share;
    QTest::newRow("file link opens nothing") << "file:///etc/passwd" << share << "";
    QTest::newRow("no address at all") << "" << "" << "";
}

// Clicks the bar button without hovering first, then goes the second way through the popup. Both
// ways must open the same address.
void TestSocialBar::clickOpensAndTracks()
{
    QFETCH(QString, jumpLink);
    QFETCH(QString, shareUrl);
    QFETCH(QString, opened);
    SocialMediaItem item = entry(QStringLiteral("youtube"));
    item.jumpLink = jumpLink;
    item.shareUrl = shareUrl;
    item.content = QStringLiteral("Watch");
    m_bar->setItems({resolved(item)});
    m_sink->clear();
    m_bar->findChild<SocialMediaButton *>(QStringLiteral("youtube"))->click();
    QCOMPARE(m_urls->urls(), opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    const QList<RecordingEventSink::Event> events = topBarEvents(*m_sink);
    // The click is tracked even when nothing was opened, and always with the share address.
    verifyOneEvent(events, QStringLiteral("click"), QStringLiteral("youtube"), shareUrl);

    // The jump button of the popup opens and tracks the same.
    m_urls->clear();
    m_sink->clear();
    QVERIFY(hover(QStringLiteral("youtube")));
    // Without any address the jump button is hidden, so the popup's signal is sent directly to
    // reach the same handler and show that it opens nothing.
    if (jumpButton()->isVisible())
        jumpButton()->click();
    else
        emit m_bar->popup()->sJumpBtnClicked();
    QCOMPARE(m_urls->urls(), opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

// With an empty list only the service button is left. Its popup offers the jump button but no
// image, and unlike an ordinary entry its hover tracks no top-bar event.
void TestSocialBar::customerServicePopup()
{
    m_bar->setCustomServiceEnabled(true);
    m_bar->setItems({});
    m_sink->clear();
    QVERIFY(hover(QStringLiteral("service")));
    TopBarPopupWidget *popup = m_bar->popup();
    QVERIFY(popup->isVisible());
    QVERIFY(jumpButton()->isVisible());
    auto *image = popup->findChild<kite_components::KiteLabel *>(QStringLiteral("TopBarPopupWidget_imageLabel"));
    QVERIFY(!image->isVisible());
    QVERIFY(topBarEvents(*m_sink).isEmpty());
}

QTEST_MAIN(TestSocialBar)
#include "tst_socialbar.moc"

// The BIOS check card over a test page, offscreen: where it sits as the page changes size, the
// frosted picture of what lies behind it, its texts and link as the guide address changes,
// closing and showing again, and its height across a change of language.
#include "Game/View/gamemenu/bioschecklayer.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include "ModalDialogDriver.h"
#include "TextBrowserLinks.h"
#include "UrlRecorder.h"

#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QLayout>
#include <QtTest>

#include <memory>

using namespace kite_components;

namespace {

const QString kGuide = QStringLiteral("https://guide.example.test/bios");

void setLanguage(const QString &code)
{
    KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// A window whose whole area is the content page the card floats over.
struct TestPage
{
    // The page is a child of the window and the card a child of the page, so both go when the
    // window member is destroyed. The height is 600 throughout; the tests vary just the width. The
    // colour is uniform, so that one pixel is enough to recognise the page.
    explicit TestPage(int width, const QString &colour = QStringLiteral("#2060A0"))
    {
        window.resize(width, 600);
        page = new KiteFrame(&window);
        page->setObjectName(QStringLiteral("test_page"));
        page->SetBackgroundColorParams(colour);
        page->setGeometry(0, 0, width, 600);
        layer = new BIOSCheckLayer(page);
    }

    // Does not show the card, which needs its own showOverlay call.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // The window has no layout, so the page would keep its old size if only the window were
    // resized. It is the page's resize that the card reacts to.
    void resize(int width)
    {
        window.resize(width, 600);
        page->resize(width, 600);
    }

    QWidget window;
    KiteFrame *page = nullptr;
    BIOSCheckLayer *layer = nullptr;
};

// Finds the text by object name. The tests keep the pointer across changes of address and
// language, which works because the browser is refilled and not replaced.
KiteTextBrowser *contentOf(BIOSCheckLayer *layer)
{
    return layer->findChild<KiteTextBrowser *>(QStringLiteral("BIOSCheckLayer_contentBrowser"));
}

// Reads the label's stored pixmap, not the screen, so neither the blur effect nor the veil above
// it has altered the colour. On a page of one colour the centre pixel can be compared exactly.
QColor backdropCentre(BIOSCheckLayer *layer)
{
    const auto *backdrop = layer->findChild<QLabel *>(QStringLiteral("BIOSCheckLayer_backdrop"));
    const QImage image = backdrop->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestGameMenuBiosLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void builtHidden();
    void placement_data();
    void placement();
    void backdropFollowsThePage();
    void guideAddressTurnsTheFragmentIntoALink();
    void linkOpensOnlyWebAddresses_data();
    void linkOpensOnlyWebAddresses();
    void closeAndShowAgain();
    void heightFollowsLanguage();
    void withoutParent();
};

void TestGameMenuBiosLayer::initTestCase()
{
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// Restores English after every data row, also after a failure, and delivers the events this causes
// before the next test builds its card.
void TestGameMenuBiosLayer::cleanup()
{
    setLanguage(QStringLiteral("en_US"));
    QCoreApplication::processEvents();
}

void TestGameMenuBiosLayer::builtHidden()
{
    TestPage test(1280);
    QVERIFY(test.show());
    // A child made before its window is shown would normally appear along with it. Being hidden
    // here means that the card hid itself explicitly.
    QVERIFY(!test.layer->isVisible());
    QCOMPARE(test.layer->objectName(), QStringLiteral("BIOSCheckLayer"));
    QCOMPARE(test.layer->width(), 336);
    auto *backdrop = test.layer->findChild<QLabel *>(QStringLiteral("BIOSCheckLayer_backdrop"));
    QVERIFY(backdrop);
    // The picture covers the card's area and must let the mouse through.
    QVERIFY(backdrop->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto *blur = qobject_cast<QGraphicsBlurEffect *>(backdrop->graphicsEffect());
    QVERIFY(blur);
    QCOMPARE(blur->blurRadius(), 8.0);
    auto *tint = test.layer->findChild<KiteFrame *>(QStringLiteral("BIOSCheckLayer_tint"));
    QVERIFY(tint);
    QCOMPARE(tint->GetBackgroundColorParams(), QStringLiteral("#CC151515"));
    // Bottom to top: the picture, the veil, then the header and the text.
    const QObjectList children = test.layer->children();
    // Qt paints siblings in the order of the children list, later ones on top, so the index stands
    // for the stacking order.
    QVERIFY(children.indexOf(backdrop) < children.indexOf(tint));
    QVERIFY(children.indexOf(tint) < children.indexOf(contentOf(test.layer)));
}

void TestGameMenuBiosLayer::placement_data()
{
    QTest::addColumn<int>("parentWidth");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("resizedWidth");
    QTest::addColumn<int>("resizedX");
    // The card is 336 wide and keeps 60 from the right edge: 1280 - 336 - 60 = 884, and 1000 gives
    // 604. At 300 the result would be -96 and is held at 0; 396 is the width at which it comes to
    // exactly 0.
    QTest::newRow("1280") << 1280 << 884 << 1000 << 604;
    QTest::newRow("400") << 400 << 4 << 1280 << 884;
    QTest::newRow("300: at the left edge") << 300 << 0 << 396 << 0;
}

void TestGameMenuBiosLayer::placement()
{
    QFETCH(int, parentWidth);
    QFETCH(int, x);
    QFETCH(int, resizedWidth);
    QFETCH(int, resizedX);
    TestPage test(parentWidth);
    QVERIFY(test.show());
    test.layer->setGuideUrl(kGuide);
    test.layer->showOverlay();
    QVERIFY(test.layer->isVisible());
    QCOMPARE(test.layer->pos(), QPoint(x, 18));
    test.resize(resizedWidth);
    // No wait is needed: resizing a visible widget delivers its resize event directly, and the
    // card moves within that.
    QCOMPARE(test.layer->pos(), QPoint(resizedX, 18));
    QCOMPARE(test.layer->width(), 336);
}

void TestGameMenuBiosLayer::backdropFollowsThePage()
{
    TestPage test(1280, QStringLiteral("#2060A0"));
    QVERIFY(test.show());
    test.layer->setGuideUrl(kGuide);
    test.layer->showOverlay();
    QCOMPARE(backdropCentre(test.layer), QColor(0x20, 0x60, 0xA0));

    // A new page colour alone does not reach the picture; a resize of the page does.
    test.page->SetBackgroundColorParams(QStringLiteral("#C03020"));
    // update() only schedules a repaint. The picture is a snapshot, so the old colour is still
    // expected on the next line.
    test.page->update();
    QCOMPARE(backdropCentre(test.layer), QColor(0x20, 0x60, 0xA0));
    test.resize(1100);
    QCOMPARE(backdropCentre(test.layer), QColor(0xC0, 0x30, 0x20));
    // The card itself is never in its own picture: what shows through is the page, veiled.
    const QImage card = test.layer->grab().toImage();
    const QColor middle = card.pixelColor(card.width() / 2, card.height() - 4);
    // The sample is taken four pixels above the bottom edge, in the middle column. The page is now
    // #C03020, with more red than blue, whereas the first colour had more blue. The veil has equal
    // parts of each colour and cannot change which is larger.
    QVERIFY(middle.red() > middle.blue());
}

void TestGameMenuBiosLayer::guideAddressTurnsTheFragmentIntoALink()
{
    TestPage test(1280);
    QVERIFY(test.show());
    KiteTextBrowser *content = contentOf(test.layer);
    test.layer->setGuideUrl(QString());
    // Keeps the text without a link, to show below that adding one leaves the visible words as
    // they were.
    const QString plain = content->GetText();
    QVERIFY(textbrowserlinks::anchorsOf(*content).isEmpty());
    QCOMPARE(plain.count(translated("refer to the guidelines")), 1);
    QCOMPARE(test.layer->findChild<KiteLabel *>()->GetText(), translated("Device configuration tips"));

    test.layer->setGuideUrl(kGuide);
    QCOMPARE(textbrowserlinks::anchorsOf(*content), QStringList{kGuide});
    QCOMPARE(content->GetText(), plain);
    QCOMPARE(content->GetText().count(translated("You can")), 1);
    // A line break before the guide sentence.
    QVERIFY(plain.contains(QLatin1Char('\n') + translated("You can")));
    const QString other = QStringLiteral("https://guide.example.test/other");
    test.layer->setGuideUrl(other);
    // The second address takes the place of the first. A list with both would mean that the text
    // had been appended to instead of rebuilt.
    QCOMPARE(textbrowserlinks::anchorsOf(*content), QStringList{other});
}

void TestGameMenuBiosLayer::linkOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << kGuide << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("custom scheme") << "vnd.custom:run" << false;
    QTest::newRow("not a url") << "not a url" << false;
}

void TestGameMenuBiosLayer::linkOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    UrlRecorder recorder;
    TestPage test(1280);
    QVERIFY(test.show());
    test.layer->setGuideUrl(address);
    test.layer->showOverlay();
    // The link can be clicked whatever its address is. A refused one simply leaves the recorder's
    // list empty, and the card stays open either way.
    QVERIFY(textbrowserlinks::clickAnchor(*contentOf(test.layer), address));
    QCOMPARE(recorder.urls(), opened ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
    QVERIFY(test.layer->isVisible());
}

void TestGameMenuBiosLayer::closeAndShowAgain()
{
    TestPage test(1280);
    QVERIFY(test.show());
    test.layer->setGuideUrl(kGuide);
    test.layer->showOverlay();
    QSignalSpy closed(test.layer, &BIOSCheckLayer::sClosed);
    bool hiddenWhenClosed = false;
    // Notes the visibility at the very moment of the signal. A check after the click could not
    // tell whether the card was hidden before or after telling its listeners.
    connect(test.layer, &BIOSCheckLayer::sClosed, this, [&] { hiddenWhenClosed = !test.layer->isVisible(); });
    QVERIFY(ModalDialogDriver::clickButton(test.layer->findChild<KiteIconButton *>()));
    QCOMPARE(closed.count(), 1);
    QVERIFY(hiddenWhenClosed);
    QVERIFY(!test.layer->isVisible());

    test.layer->showOverlay();
    QVERIFY(test.layer->isVisible());
    // Showing the card again sends no second signal. The address and the place also survive the
    // closing, so setGuideUrl need not be called anew.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(textbrowserlinks::anchorsOf(*contentOf(test.layer)), QStringList{kGuide});
    QCOMPARE(test.layer->pos(), QPoint(884, 18));
}

void TestGameMenuBiosLayer::heightFollowsLanguage()
{
    TestPage test(1280);
    QVERIFY(test.show());
    test.layer->setGuideUrl(kGuide);
    test.layer->showOverlay();
    KiteTextBrowser *content = contentOf(test.layer);
    // Three heights must agree: the card with its layout's hint, the browser with the height it
    // reports for its text, and the text itself with the browser. The last may exceed by 1 because
    // the document's height is fractional.
    const auto fits = [&] {
        return test.layer->height() == test.layer->layout()->sizeHint().height()
               && content->height() == content->GetHeight()
               && content->document()->size().height() <= content->height() + 1;
    };
    QVERIFY(fits());
    const int englishHeight = test.layer->height();
    // English comes last, so that the card has to shrink back to its starting height and not just
    // grow.
    for (const char *code : {"ru_RU", "zh_CN", "en_US"}) {
        setLanguage(QString::fromLatin1(code));
        QCoreApplication::processEvents();
        QVERIFY2(fits(), code);
        QCOMPARE(test.layer->width(), 336);
        QCOMPARE(test.layer->pos(), QPoint(884, 18));
        QCOMPARE(test.layer->findChild<KiteLabel *>()->GetText(), translated("Device configuration tips"));
        QCOMPARE(textbrowserlinks::anchorsOf(*content), QStringList{kGuide});
        // The Russian text is longer and wraps onto more lines, which proves that the height
        // really moved. The other languages are only held to the fit.
        if (QLatin1String(code) == QLatin1String("ru_RU"))
            QVERIFY(test.layer->height() > englishHeight);
    }
    QCOMPARE(test.layer->height(), englishHeight);
}

// Without a parent the card is built and filled, and never placed.
void TestGameMenuBiosLayer::withoutParent()
{
    // On the stack, as there is no parent to delete it.
    BIOSCheckLayer layer;
    layer.setGuideUrl(kGuide);
    const QPoint before = layer.pos();
    // With a parent, sizes lead to a new place; here there is nothing to measure against, so the
    // position must stay as it was.
    layer.resize(336, 200);
    QCOMPARE(layer.pos(), before);
    QCOMPARE(layer.width(), 336);
    QVERIFY(!layer.isVisible());
}

QTEST_MAIN(TestGameMenuBiosLayer)
#include "tst_gamemenu_bioslayer.moc"

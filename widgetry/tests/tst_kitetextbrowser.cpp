// The text browser: its own height, the alignment rules, the rebuild of main text and
// fragments on a language change, and links opened once and only for web addresses.
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "TestEnvironment.h"
#include "UrlRecorder.h"

#include "translation/TranslationManager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

using namespace kite_components;

namespace {

// The blanks at the end of the values matter: main text and fragments are joined without a
// separator, so "Read the X ", "terms " and "here" give "Read the X terms here". %1 is filled from
// the argument list of SetText(). A text that is no key in this table is shown as it stands.
const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<translations version="test">
  <context name="Global">
    <translation key="tb_main"><en_US>Read the %1 </en_US><de_DE>Lies die %1 </de_DE></translation>
    <translation key="tb_run"><en_US>terms </en_US><de_DE>Bedingungen </de_DE></translation>
    <translation key="tb_link"><en_US>here</en_US><de_DE>hier</de_DE></translation>
  </context>
</translations>
)";

const QString kLongText = QStringLiteral(
    "A sentence long enough that it cannot fit into a narrow text width on one line");

// Every scheme a link could carry.
const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("ftp"), QStringLiteral("file"),
                              QStringLiteral("qrc"), QStringLiteral("javascript"),
                              QStringLiteral("mailto")};

// Positions count characters from 0. Position 0 puts the cursor at 1 and so reads the format of
// the first character; the position must be below the length of the text.
QTextCharFormat formatAt(const KiteTextBrowser &browser, int position)
{
    QTextCursor cursor(browser.document());
    cursor.setPosition(position + 1); // the format of the character before the cursor
    return cursor.charFormat();
}

} // namespace

// The tests make their own browsers, but the translation table and the current language are shared
// by the whole run. A slot that switches to German therefore has to switch back to English at its
// end.
class tst_KiteTextBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void neverBelowSixteen_data();
    void neverBelowSixteen();
    void heightFollowsWrappedText();
    void alignment_data();
    void alignment();
    void unchangedForcedAlignmentDoesNothing();
    void languageChangeRebuildsInOrder();
    void textColourCoversFragments();
    void baseFontAppliesAtNextRebuild();
    void textAfterLinkIsPlain();
    void setTextDropsFragments();
    void linkOpenedOnce_data();
    void linkOpenedOnce();
    void linkHitWhereDrawnWhenCentred();
    void contextMenuSwallowed();

private:
    // Declared outside the slots section, so Qt Test does not run it as a test.
    void setLanguage(Language language, const QString &code);
    // A member and not a local of initTestCase(), so that it lives as long as the test object
    // does.
    TestEnvironment m_env;
};

void tst_KiteTextBrowser::initTestCase()
{
    const QString table = m_env.path(QStringLiteral("table.xml"));
    QVERIFY(TestEnvironment::writeFile(table, QByteArray(kTable)));
    // Runs once, before the other slots. Both managers have to be told the language: one chooses
    // the texts, the other the fonts.
    TranslationManager::instance()->setCurrentLanguage(en_US);
    TranslationManager::instance()->updateTranslationData(QStringLiteral("t1"), table, false);
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteTextBrowser::setLanguage(Language language, const QString &code)
{
    // The style manager goes first, so currentLang() already gives the new code by the time the
    // translation change sets off a rebuild of the texts.
    KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(language);
}

void tst_KiteTextBrowser::neverBelowSixteen_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("pixelSize");
    // An empty text must still take up a line's worth of height and not collapse to nothing.
    QTest::newRow("empty key") << QString() << 14;
    QTest::newRow("tiny font") << QStringLiteral("x") << 4;
}

void tst_KiteTextBrowser::neverBelowSixteen()
{
    QFETCH(QString, key);
    QFETCH(int, pixelSize);
    KiteTextBrowser browser;
    browser.SetBaseFont(pixelSize, QFont::Normal, true);
    browser.SetText(key);
    QVERIFY(browser.CalcTextLayout() >= 16);
    QVERIFY(browser.GetHeight() >= 16);
    // The widget's real height has to follow the computed one without a call from outside.
    QCOMPARE(browser.height(), browser.GetHeight());
    // A 4 px line is lower than the minimum, so the minimum itself shows: exactly 16. At 14 px the
    // height depends on the font, so that row checks only the lower bound.
    if (pixelSize == 4)
        QCOMPARE(browser.GetHeight(), 16);
}

void tst_KiteTextBrowser::heightFollowsWrappedText()
{
    KiteTextBrowser oneLine;
    oneLine.SetBaseFont(14, QFont::Normal, true);
    oneLine.SetText(QStringLiteral("Short"));
    KiteTextBrowser wrapped;
    wrapped.SetBaseFont(14, QFont::Normal, true);
    // The width is set before SetText(), so the text is wrapped at 120 px as soon as it is laid
    // out.
    wrapped.SetTextWidth(120, true);
    wrapped.SetText(kLongText);
    QVERIFY(oneLine.GetHeight() < 30);
    // Asks for at least three lines with 3 px of slack: if one line is 18 high, the wrapped text
    // must reach 51.
    QVERIFY2(wrapped.GetHeight() >= 3 * oneLine.GetHeight() - 3,
             qPrintable(QString::number(wrapped.GetHeight())));
    QCOMPARE(wrapped.height(), wrapped.GetHeight());
    QCOMPARE(wrapped.GetText(), kLongText);
    QCOMPARE(wrapped.GetFont().pixelSize(), 14);
    QCOMPARE(wrapped.GetFont().hintingPreference(), QFont::PreferNoHinting);
}

void tst_KiteTextBrowser::alignment_data()
{
    QTest::addColumn<int>("forced");
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<bool>("longText");
    QTest::addColumn<int>("expected");
    // In Qt this sum is 0x04 | 0x80 = 0x84, the highest value that still counts as a forced
    // alignment, going by the last row.
    const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter);
    // 1 is Qt::AlignLeft. The text fits, so automatic alignment would centre it; a left result
    // proves that the forced value wins.
    QTest::newRow("forced left, fits") << 1 << 400 << false << int(Qt::AlignLeft);
    QTest::newRow("forced left, no width") << 1 << -1 << false << int(Qt::AlignLeft);
    QTest::newRow("forced right") << int(Qt::AlignRight) << 100 << true << int(Qt::AlignRight);
    QTest::newRow("automatic, fits") << 999999 << 400 << false << centred;
    QTest::newRow("automatic, overflows") << 999999 << 100 << true << int(Qt::AlignLeft);
    // Without a width there is nothing to overflow, so even the long text stays centred.
    QTest::newRow("automatic, no width") << 999999 << -1 << true << centred;
    // 0x85 is the first value past 0x84. It is not read as a set of flags but handled like 999999,
    // and the long text at 100 px then goes left.
    QTest::newRow("above 0x84 is automatic") << 0x85 << 100 << true << int(Qt::AlignLeft);
}

void tst_KiteTextBrowser::alignment()
{
    QFETCH(int, forced);
    QFETCH(int, textWidth);
    QFETCH(bool, longText);
    QFETCH(int, expected);
    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    browser.SetTextWidth(textWidth, true);
    browser.SetForceAlignment(forced);
    browser.SetText(longText ? kLongText : QStringLiteral("Fits"));
    QCOMPARE(int(browser.document()->defaultTextOption().alignment()), expected);
}

void tst_KiteTextBrowser::unchangedForcedAlignmentDoesNothing()
{
    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    // 1000 px is meant to hold the text on one line, which gives the height to compare with.
    browser.SetTextWidth(1000, true);
    browser.SetForceAlignment(1);
    browser.SetText(kLongText);
    const int oneLine = browser.GetHeight();
    browser.SetTextWidth(100, false); // stored only: the next re-layout wraps the text
    // The same value again must return before any re-layout. If it laid the text out, the stored
    // width of 100 would take effect and the height would grow.
    browser.SetForceAlignment(1);
    QCOMPARE(browser.GetHeight(), oneLine);
    // 4 is Qt::AlignHCenter, a real change, so the re-layout runs and picks up the waiting width
    // of 100. The value reaches the document as given, without the vertical flag that automatic
    // centring adds.
    browser.SetForceAlignment(4);
    QVERIFY(browser.GetHeight() > 2 * oneLine);
    QCOMPARE(int(browser.document()->defaultTextOption().alignment()), int(Qt::AlignHCenter));
}

void tst_KiteTextBrowser::languageChangeRebuildsInOrder()
{
    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    browser.SetText(QStringLiteral("tb_main"), {QStringLiteral("X")});
    // Called before the fragments are inserted, because SetTextColor() also recolours the
    // fragments already there.
    browser.SetTextColor(QStringLiteral("#102030"));
    browser.InsertText(QStringLiteral("tb_run"), QStringLiteral("#FF0000"));
    browser.InsertAnchor(QStringLiteral("tb_link"), QStringLiteral("https://example.com/a"),
                         QStringLiteral("#00FF00"), true);
    QCOMPARE(browser.GetText(), QStringLiteral("Read the X terms here"));

    setLanguage(de_DE, QStringLiteral("de_DE"));
    const QString main = QStringLiteral("Lies die X ");
    const QString run = QStringLiteral("Bedingungen ");
    QCOMPARE(browser.GetText(), main + run + QStringLiteral("hier"));
    const QTextCharFormat mainFormat = formatAt(browser, 0);
    // "Lies die X " has 11 characters, so the run starts at 11; "Bedingungen " adds 12, so the
    // link starts at 23. The formats are read at these starts to show that each piece kept its own
    // colour and link after the rebuild.
    const QTextCharFormat runFormat = formatAt(browser, int(main.size()));
    const QTextCharFormat linkFormat = formatAt(browser, int(main.size() + run.size()));
    QCOMPARE(mainFormat.foreground().color(), QColor(0x10, 0x20, 0x30));
    QVERIFY(!mainFormat.isAnchor());
    QCOMPARE(runFormat.foreground().color(), QColor(Qt::red));
    QVERIFY(!runFormat.isAnchor());
    QCOMPARE(linkFormat.foreground().color(), QColor(Qt::green));
    QVERIFY(linkFormat.isAnchor());
    QCOMPARE(linkFormat.anchorHref(), QStringLiteral("https://example.com/a"));
    QVERIFY(linkFormat.fontUnderline());
    QCOMPARE(browser.height(), browser.GetHeight());

    // Going back shows that the rebuild starts from the stored keys and arguments, not from the
    // text on display. It also restores English for the slots that follow.
    setLanguage(en_US, QStringLiteral("en_US"));
    QCOMPARE(browser.GetText(), QStringLiteral("Read the X terms here"));
}

void tst_KiteTextBrowser::textColourCoversFragments()
{
    KiteTextBrowser browser;
    browser.SetText(QStringLiteral("tb_main"), {QStringLiteral("X")});
    browser.InsertText(QStringLiteral("tb_run"), QStringLiteral("#FF0000"));
    const int runAt = int(QStringLiteral("Read the X ").size());
    QCOMPARE(formatAt(browser, 0).foreground().color(), QColor(Qt::white)); // the default
    QCOMPARE(formatAt(browser, runAt).foreground().color(), QColor(Qt::red));
    // Set after InsertText(), the colour replaces the red of the run as well, so the order of the
    // two calls decides what is seen.
    browser.SetTextColor(QStringLiteral("#0000FF"));
    QCOMPARE(formatAt(browser, 0).foreground().color(), QColor(Qt::blue));
    QCOMPARE(formatAt(browser, runAt).foreground().color(), QColor(Qt::blue));
}

void tst_KiteTextBrowser::baseFontAppliesAtNextRebuild()
{
    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    browser.SetText(QStringLiteral("Sample"));
    // The document's default font changes at once, while the characters already inserted keep
    // their 14 px format until the text is built again.
    browser.SetBaseFont(20, QFont::Normal, false);
    QCOMPARE(browser.document()->defaultFont().pixelSize(), 20);
    QCOMPARE(formatAt(browser, 0).font().pixelSize(), 14);
    // The same text once more must still cause a rebuild; a shortcut for unchanged text would
    // leave the characters at 14 px.
    browser.SetText(QStringLiteral("Sample"));
    QCOMPARE(formatAt(browser, 0).font().pixelSize(), 20);
}

void tst_KiteTextBrowser::textAfterLinkIsPlain()
{
    KiteTextBrowser browser;
    browser.SetText(QStringLiteral("Go "));
    browser.InsertAnchor(QStringLiteral("there"), QStringLiteral("https://example.com"),
                         QStringLiteral("#00FF00"), true);
    // A text cursor at the end of a link carries the link's format into what is inserted next. The
    // format therefore has to be set afresh, and link flag, address and underline are checked one
    // by one.
    browser.InsertText(QStringLiteral(" now"), QStringLiteral("#FF0000"));
    // "Go there " has 9 characters, so index 9 is the "n" of "now", just past the blank that opens
    // the inserted text.
    const QTextCharFormat after = formatAt(browser, int(QStringLiteral("Go there ").size()));
    QVERIFY(!after.isAnchor());
    QVERIFY(after.anchorHref().isEmpty());
    QVERIFY(!after.fontUnderline());
    QCOMPARE(after.foreground().color(), QColor(Qt::red));
}

void tst_KiteTextBrowser::setTextDropsFragments()
{
    KiteTextBrowser browser;
    browser.SetText(QStringLiteral("tb_main"), {QStringLiteral("X")});
    browser.InsertText(QStringLiteral("tb_run"), QStringLiteral("#FF0000"));
    browser.SetText(QStringLiteral("tb_link"));
    // The text alone would not show a fragment left behind in the stored list. The language change
    // rebuilds from that list, so a forgotten run would come back as "Bedingungen ".
    setLanguage(de_DE, QStringLiteral("de_DE"));
    QCOMPARE(browser.GetText(), QStringLiteral("hier"));
    setLanguage(en_US, QStringLiteral("en_US"));
}

void tst_KiteTextBrowser::linkOpenedOnce_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<int>("openings");
    QTest::newRow("https") << QStringLiteral("https://example.com/terms") << 1;
    QTest::newRow("http") << QStringLiteral("http://example.com/terms") << 1;
    // The scheme is compared without regard to case. The later check against QUrl(href) still
    // holds, since QUrl turns the scheme to lower case.
    QTest::newRow("HTTPS in capitals") << QStringLiteral("HTTPS://example.com/terms") << 1;
    QTest::newRow("ftp") << QStringLiteral("ftp://example.com/terms") << 0;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << 0;
    QTest::newRow("qrc") << QStringLiteral("qrc:/kite_components/x.html") << 0;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << 0;
    QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.com") << 0;
    // With no scheme at all the address is not a web address, so nothing is opened.
    QTest::newRow("relative") << QStringLiteral("terms.html") << 0;
}

void tst_KiteTextBrowser::linkOpenedOnce()
{
    QFETCH(QString, href);
    QFETCH(int, openings);
    // Set up before the click, and also for the schemes that must not open, so that a wrong
    // opening is counted and not missed.
    UrlRecorder recorder(kSchemes);

    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    browser.SetText(QStringLiteral("Read "));
    browser.InsertAnchor(QStringLiteral("the terms"), href, QStringLiteral("#00FF00"), true);
    browser.resize(300, browser.height());
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QSignalSpy clicked(&browser, &QTextBrowser::anchorClicked);
    QTextCursor inLink(browser.document());
    // "Read the t" ends at position 10, inside the link, which begins at 5. The rectangle of that
    // cursor gives a point to click that does not depend on the font's widths.
    inLink.setPosition(int(QStringLiteral("Read the t").size()));
    const QPoint at = browser.cursorRect(inLink).center();
    // Confirms that the point lies on the link, so that a count of 0 openings below cannot come
    // from a click that missed.
    QCOMPARE(browser.anchorAt(at), href);

    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
    // The click is reported for every address in the table, also for those that are not opened;
    // only the opening is filtered by scheme.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(recorder.urls().size(), openings);
    if (openings)
        QCOMPARE(recorder.urls().first(), QUrl(href));
    QCOMPARE(browser.GetText(), QStringLiteral("Read the terms")); // content unchanged
}

void tst_KiteTextBrowser::linkHitWhereDrawnWhenCentred()
{
    UrlRecorder recorder({QStringLiteral("https")});
    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    browser.SetText(QStringLiteral("Read "));
    const QString href = QStringLiteral("https://example.com/terms");
    browser.InsertAnchor(QStringLiteral("the terms"), href, QStringLiteral("#00FF00"), true);
    const int layoutHeight = browser.GetHeight();
    // Half of the extra 60 px goes above the text, hence the 30 px.
    browser.setFixedHeight(layoutHeight + 60); // the text is drawn 30 px lower
    browser.resize(300, browser.height());
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QTextCursor inLink(browser.document());
    inLink.setPosition(int(QStringLiteral("Read the t").size()));
    // cursorRect() answers in layout coordinates and knows nothing of the 30 px shift. In a line
    // about 18 high the point is near y = 9, where nothing is drawn; the same point moved down by
    // 30 is on the link.
    const QPoint inLayout = browser.cursorRect(inLink).center();
    QVERIFY(inLayout.y() < layoutHeight);

    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, inLayout); // above the drawn text
    QCOMPARE(recorder.urls().size(), 0);
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, inLayout + QPoint(0, 30));
    QCOMPARE(recorder.urls().size(), 1);
}

void tst_KiteTextBrowser::contextMenuSwallowed()
{
    KiteTextBrowser browser;
    QCOMPARE(browser.contextMenuPolicy(), Qt::NoContextMenu);
    browser.setContextMenuPolicy(Qt::DefaultContextMenu); // only then does the event arrive
    browser.SetContextMenuDisabled(true);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    // A new event starts out accepted, so without this the check below would pass even if the
    // browser never handled it.
    event.ignore();
    QCoreApplication::sendEvent(browser.viewport(), &event);
    QVERIFY(event.isAccepted());
    QVERIFY(QApplication::activePopupWidget() == nullptr);
}

QTEST_MAIN(tst_KiteTextBrowser)
#include "tst_kitetextbrowser.moc"

// Gallery of the text browser, the arrow tip and the segmented-text buttons: each is rendered
// offscreen, a few pixels are checked against the colours it was given, and the pictures are
// written to VELDMARK_GALLERY_DIR for a person to look at.
#include "GalleryShots.h"
#include "KiteArrowTip.h"
#include "KiteCheckSegTextButton.h"
#include "KiteFrame.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"

#include <QApplication>
#include <QCursor>
#include <QTest>

using namespace kite_components;
using namespace gallery;

namespace {

// The checks treat this colour as "nothing drawn here", so each board is painted with it, and it
// has to stay clearly apart from the text and button colours they look for.
const QColor kBoard(0x2A, 0x22, 0x14);
const QColor kTipBox(0xCB, 0xCB, 0xCB);

// Rows of area that hold anything but the board colour.
QPair<int, int> inkRows(const QImage &image, const QRect &area)
{
    // Both values stay -1 when no row holds ink, so the result is {-1, -1} and a caller has to
    // test first before using the range.
    int first = -1;
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(image.pixelColor(x, y), kBoard, 10)) {
                // The first inked row is stored once, while last is overwritten by each later one.
                // One differing pixel settles a row, hence the break. Blank rows between two inked
                // ones do not split the range.
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

bool hasInk(const QImage &image, const QRect &area, const QColor &colour)
{
    // The tolerance is 40, wider than the 10 in inkRows, because antialiased strokes blend the
    // text colour with what lies behind them and thin glyphs may have few pixels of the pure
    // colour.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, 40))
                return true;
    return false;
}

bool tipSettled()
{
    // Visibility alone is not enough: a window can be visible while still translucent, and its
    // colours would then miss the expected values. Full opacity is part of the condition.
    KiteArrowTip *tip = KiteArrowTip::GetInstance();
    return tip->isVisible() && tip->windowOpacity() == 1.0;
}

} // namespace

class tst_GallerySegments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void textBrowser();
    void textBrowserCentred();
    void arrowTip_data();
    void arrowTip();
    void segmentButtons();
};

void tst_GallerySegments::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_GallerySegments::textBrowser()
{
    // The board lives on the stack and is the parent of the browser, so the browser is deleted
    // with it and needs no delete of its own.
    KiteFrame board;
    board.SetBackgroundColorParams(kBoard.name());
    board.resize(360, 60);
    auto *browser = new KiteTextBrowser(&board);
    browser->SetBaseFont(14, QFont::Normal, true);
    browser->SetTextWidth(340, true);
    browser->SetForceAlignment(1);
    browser->SetText(QStringLiteral("Your download is paused. "));
    browser->SetTextColor(QStringLiteral("#FFFFFF"));
    browser->InsertText(QStringLiteral("Low disk space. "), QStringLiteral("#FF5050"));
    browser->InsertAnchor(QStringLiteral("Learn more"), QStringLiteral("https://example.com"),
                          QStringLiteral("#71FF5A"), true);
    // The height is read after the three runs of text are in, so the geometry keeps the height the
    // browser has for its complete content.
    browser->setGeometry(10, 10, 340, browser->height());
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const QImage image = shoot(board, QStringLiteral("text_browser"));
    // Pixel (2, 2) lies in the 10 pixel strip outside the browser, so it shows the bare board.
    VERIFY_COLOUR(image, 2, 2, kBoard);
    const QRect text(10, 10, 340, browser->height());
    QVERIFY(brightest(image, text) > 200);                 // white main text
    QVERIFY(hasInk(image, text, QColor(0xFF, 0x50, 0x50))); // the red run
    QVERIFY(hasInk(image, text, QColor(0x71, 0xFF, 0x5A))); // the green link
}

void tst_GallerySegments::textBrowserCentred()
{
    KiteFrame board;
    board.SetBackgroundColorParams(kBoard.name());
    board.resize(240, 100);
    auto *browser = new KiteTextBrowser(&board);
    browser->SetBaseFont(14, QFont::Normal, true);
    browser->SetText(QStringLiteral("Centred in its room"));
    // Taken before the fixed height of 80 is set, as the expected position below is worked out
    // from the height of the text and not from that of the widget.
    const int layoutHeight = browser->GetHeight();
    browser->setFixedHeight(80); // more room than the text needs
    browser->setGeometry(10, 10, 220, 80);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const QImage image = shoot(board, QStringLiteral("text_browser_centred"));
    const auto rows = inkRows(image, QRect(10, 10, 220, 80));
    QVERIFY(rows.first >= 0);
    // The spare room is split evenly. With a layout height of 20 the offset is 30, so ink has to
    // lie within rows 38 to 62: the text box from 40 to 60, with 2 pixels of slack at each end.
    const int offset = (80 - layoutHeight) / 2;
    QVERIFY2(rows.first >= 10 + offset - 2 && rows.second <= 10 + offset + layoutHeight + 2,
             qPrintable(QStringLiteral("%1..%2").arg(rows.first).arg(rows.second)));
}

void tst_GallerySegments::arrowTip_data()
{
    // The side travels as an int and is cast back to the enum in arrowTip. Column names and types
    // have to match the QFETCH calls there.
    QTest::addColumn<int>("side");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<bool>("upArrow");
    QTest::addColumn<QString>("name");
    QTest::newRow("bottom") << int(KiteArrowTip::Bottom) << QRect(300, 200, 40, 20) << true
                            << QStringLiteral("arrow_tip_bottom");
    QTest::newRow("top") << int(KiteArrowTip::Top) << QRect(300, 200, 40, 20) << false
                         << QStringLiteral("arrow_tip_top");
    // This target starts at y = 10, which leaves too little room above it inside the bound. The
    // tip goes below although Top was asked for, and so the up arrow is expected.
    QTest::newRow("top flipped") << int(KiteArrowTip::Top) << QRect(300, 10, 40, 20) << true
                                 << QStringLiteral("arrow_tip_top_flipped");
}

void tst_GallerySegments::arrowTip()
{
    QFETCH(int, side);
    QFETCH(QRect, target);
    QFETCH(bool, upArrow);
    QFETCH(QString, name);
    KiteArrowTip::SetBoundRect(QRect(0, 0, 800, 600));
    KiteArrowTip *tip = KiteArrowTip::GetInstance();
    // The rows share one tip instance. Hiding it first keeps tipSettled from being satisfied by
    // the tip of the row before.
    tip->hide();
    // The cursor has to be on the target, because a tip whose target is not under the cursor does
    // not show.
    QCursor::setPos(target.center());
    KiteArrowTip::UiParams params;
    params.text_ = QStringLiteral("Pause the download");
    params.direction_ = KiteArrowTip::RelativeDirection(side);
    params.target_rect_ = target;
    tip->Show(params);
    QVERIFY(QTest::qWaitFor(tipSettled, 10000));
    const QImage image = shoot(*tip, name);
    // The picture is in device pixels while the offsets below are in widget pixels, so they are
    // multiplied by this ratio. At a ratio of 2 the box is probed at x = 12 and not at 6.
    const int dpr = int(tip->devicePixelRatio());
    const int mid = image.width() / 2;
    VERIFY_COLOUR(image, 6 * dpr, image.height() / 2, kTipBox); // the box left of the text
    // The up arrow is 6 pixels high, so 2 and 3 pixels from the top are inside it. Without an
    // arrow that spot has to stay mostly transparent.
    QCOMPARE(image.pixelColor(mid, 2 * dpr).alpha() > 200, upArrow); // arrow over the top gap
    if (upArrow)
        VERIFY_COLOUR(image, mid, 3 * dpr, kTipBox);
    QCOMPARE(image.pixelColor(1, 1).alpha(), 0); // rounded corner of the box
    tip->hide();
}

void tst_GallerySegments::segmentButtons()
{
    KiteFrame board;
    board.SetBackgroundColorParams(kBoard.name());
    board.resize(420, 90);
    auto *agree = new KiteCheckSegTextButton(QSize(), QString(), QString(), &board);
    agree->SetBaseFont(14, QFont::Normal);
    agree->SetLayoutSpacing(6);
    agree->SetTextColorParams(QStringLiteral("#CCFFFFFF"));
    agree->SetLinkTextColorParams(QStringLiteral("#E8BF68"), QStringLiteral("#FFE0A0"),
                                  QStringLiteral("#FFE0A0"));
    // The segments with an address are the links. They carry an invalid QColor, so the gold that
    // is looked for below can only come from the link colours set on the button.
    agree->SetSegments({{QStringLiteral("I have read the "), QColor(), QFont(), QString()},
                        {QStringLiteral("Terms of Service"), QColor(), QFont(),
                         QStringLiteral("https://example.com/terms")},
                        {QStringLiteral(" and the "), QColor(), QFont(), QString()},
                        {QStringLiteral("Privacy Policy"), QColor(), QFont(),
                         QStringLiteral("https://example.com/privacy")}});
    agree->setChecked(true);
    agree->move(10, 10);
    auto *plain = new KiteSegmentTextButton(&board);
    plain->SetBaseFont(14, QFont::Bold);
    plain->SetLayoutMargins(QMargins(12, 6, 12, 6));
    plain->SetBackgroundColorParams(QStringLiteral("#B8862E"));
    plain->SetSegments({{QStringLiteral("Open "), QColor(Qt::white), QFont(), QString()},
                        {QStringLiteral("release notes"), QColor(), QFont(),
                         QStringLiteral("https://example.com/notes")}});
    // Here the link colour is set after the segments, while the first button gets it before them.
    // The checks expect it to be painted in either order.
    plain->SetLinkTextColorParams(QStringLiteral("#2A2214"), QString(), QString());
    plain->move(10, 44);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const QImage image = shoot(board, QStringLiteral("segment_buttons"));
    VERIFY_COLOUR(image, 5, 5, kBoard);
    // The button starts at x = 10 and has a left margin of 12, so x = 12 is background with no
    // glyph near it.
    VERIFY_COLOUR_WITHIN(image, 10 + 2, 44 + plain->height() / 2, QColor(0xB8, 0x86, 0x2E), 6);
    // The text starts after the 16 pixel checkbox picture and the layout spacing of 6, which makes
    // 22. The picture is probed separately in the 16 pixels before it.
    const QRect agreeText(10 + 22, 10, agree->width() - 22, agree->height());
    QVERIFY(hasInk(image, agreeText, QColor(0xE8, 0xBF, 0x68)));           // links
    QVERIFY(brightest(image, QRect(10, 10, 16, agree->height())) > 150); // checkbox picture
    QVERIFY(hasInk(image, QRect(10, 44, plain->width(), plain->height()),
                   QColor(0x2A, 0x22, 0x14)));                            // dark link
}

// Supplies main with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is declared in a source file and not in a header.
QTEST_MAIN(tst_GallerySegments)
#include "tst_gallery_segments.moc"

// Pictures of the line edits, the combo box and its open list, with a few pixels checked
// against the colours they were given.
#include "KiteComboBox.h"
#include "KiteComboBoxPopup.h"
#include "KiteFrame.h"
#include "KiteIconLineEdit.h"
#include "KiteLineEditFrame.h"
#include "KiteLineEditOld.h"
#include "KiteStyleManager.h"
#include "GalleryShots.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace kite_components;
using namespace gallery;

namespace {

// A plain literal: moc reads the URL inside a raw string as a comment.
const char kDownArrow[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\">"
                          "<path d=\"M2 4 L6 8 L10 4\" fill=\"none\" stroke=\"#E8BF68\" "
                          "stroke-width=\"1.6\"/></svg>";

} // namespace

// The two picture tests share one thing, the arrow file that initTestCase writes and comboBox
// hands to the box. Everything else is built afresh on a board local to each slot.
class tst_GalleryEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lineEdits();
    void comboBox();

private:
    // Kept as a member, so it outlives initTestCase and is still there when comboBox uses a path
    // that came from it.
    TestEnvironment m_env;
    // Full path of the arrow picture, empty until initTestCase has run.
    QString m_arrow;
};

void tst_GalleryEdits::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    m_arrow = m_env.path(QStringLiteral("down.svg"));
    // If the file cannot be written, this fails initTestCase, and Qt Test then runs none of the
    // other slots. A bad path therefore does not show up later as a missing arrow.
    QVERIFY(TestEnvironment::writeFile(m_arrow, QByteArray(kDownArrow)));
}

void tst_GalleryEdits::lineEdits()
{
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#151515"));
    auto *layout = new QVBoxLayout(&board);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Gets no text, so the placeholder is what shows; the brightness check at the end looks for
    // its glyphs.
    auto *empty = new KiteLineEditFrame(&board);
    empty->SetBackgroundColorParams(QStringLiteral("#3E3F51"));
    empty->SetBorderColorParams(QStringLiteral("#1F1F29"));
    empty->SetLayoutContentsMargins(12, 6, 12, 6);
    empty->SetLineEditBaseFont(14, QFont::Normal);
    empty->SetPlaceholderText(QStringLiteral("Search"));
    empty->SetPlaceholderTextColorParam(QStringLiteral("#8A8A99"));
    layout->addWidget(empty);

    auto *filled = new KiteLineEditFrame(&board);
    filled->SetBackgroundColorParams(QStringLiteral("#3E3F51"));
    filled->SetBorderColorParams(QStringLiteral("#E8BF68"));
    filled->SetLayoutContentsMargins(12, 6, 12, 6);
    filled->SetLineEditBaseFont(14, QFont::Normal);
    // The limit is set before the text. "Veldmark" takes 8 bytes in UTF-8, so it fits within 20
    // and is not shortened.
    filled->SetMaxLengthUTF8(20);
    filled->SetText(QStringLiteral("Veldmark"));
    layout->addWidget(filled);

    auto *old = new KiteLineEditOld(&board);
    old->setFixedHeight(36);
    old->SetBaseFont(14, QFont::Normal);
    old->SetBackgroundColorParams(QStringLiteral("#2B2C3A"));
    old->SetBorderColorParams(QStringLiteral("#E8BF68"));
    old->SetBorderWidth(1);
    old->SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    old->SetTextPadding(10, 0, 10, 0);
    old->setPlaceholderText(QStringLiteral("Account"));
    old->SetPlaceholderColorParams(QStringLiteral("#8A8A99"));
    layout->addWidget(old);

    auto *withIcon = new KiteIconLineEdit(&board);
    withIcon->setFixedHeight(36);
    withIcon->SetBackgroundColorParams(QStringLiteral("#2B2C3A"));
    withIcon->SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    withIcon->SetLayoutMargins(10, 0, 10, 0);
    withIcon->SetBaseFont(14, QFont::Normal);
    withIcon->SetTextColorParams(QStringLiteral("#FFFFFF"));
    withIcon->setText(QStringLiteral("player@example.com"));
    IconParams icon;
    icon.icon_path_ = QStringLiteral(":/kite_components/svgs/edit_clear.svg");
    icon.size_ = QSize(20, 20);
    withIcon->SetIconParams(icon);
    withIcon->SetIconSize(QSize(20, 20));
    layout->addWidget(withIcon);

    board.resize(320, 220);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    // Runs the event loop a little longer after the board is exposed, so that pending layout and
    // paint events are dealt with before the picture is taken.
    QTest::qWait(50);
    const QImage b = shoot(board, QStringLiteral("edits_line_edits"));
    const qreal ratio = board.devicePixelRatio();
    // Turns a point of an edit into device pixels of the board's picture. The widget must be a
    // descendant of the board, and the positions are final only once the layout has run, so it is
    // used after show().
    const auto at = [&](QWidget *w, int x, int y) { return w->mapTo(&board, QPoint(x, y)) * ratio; };
    // Four pixels in from the right at half height shows plain background: the placeholder starts
    // at the left, and the border and corners are further out.
    QPoint p = at(empty, empty->width() - 4, empty->height() / 2);
    VERIFY_COLOUR(b, p.x(), p.y(), QColor(0x3E, 0x3F, 0x51));
    p = at(filled, filled->width() / 2, 0);
    VERIFY_COLOUR(b, p.x(), p.y(), QColor(0xE8, 0xBF, 0x68)); // the border overlay
    p = at(old, old->width() - 4, old->height() / 2);
    VERIFY_COLOUR(b, p.x(), p.y(), QColor(0x2B, 0x2C, 0x3A));
    // Row 0 is the 1 px border itself. The wide tolerance allows for the line being blended with
    // what lies around it.
    p = at(old, old->width() / 2, 0);
    VERIFY_COLOUR_WITHIN(b, p.x(), p.y(), QColor(0xE8, 0xBF, 0x68), 40);
    // Light glyphs of the placeholder and of the texts.
    QVERIFY(brightest(b, QRect(at(empty, 12, 4), at(empty, 80, empty->height() - 4))) > 100);
    // The text here is white, so the limit can be much higher than for the placeholder above,
    // whose colour #8A8A99 has channels of only 138 to 153.
    QVERIFY(brightest(b, QRect(at(withIcon, 10, 4), at(withIcon, 120, withIcon->height() - 4))) > 180);
}

void tst_GalleryEdits::comboBox()
{
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#151515"));
    auto *box = new KiteComboBox(&board);
    box->setGeometry(16, 16, 220, 36);
    box->SetBackgroundColorParams(QStringLiteral("#3E3F51"));
    box->SetBorderColorParams(QStringLiteral("#1F1F29"));
    // The overload with a state applies to that state alone. The open box is expected to show this
    // border, while the closed one keeps the plain colour.
    box->SetBorderColorParams(KiteComboBox::Pressed, QStringLiteral("#E8BF68"));
    box->SetBorderWidth(1);
    box->SetBorderRadius(6);
    box->SetTextColorParams(QStringLiteral("#FFFFFF"));
    box->SetPadding(QMargins(12, 0, 0, 0));
    box->SetFontSize(14);
    box->SetDownArrowImage(m_arrow);
    box->SetDownArrowSize(QSize(12, 12));
    box->SetDropDownPaddingRight(12);
    box->SetPopupBackgroundColorParams(QStringLiteral("#2B2C3A"));
    box->SetPopupBorderColorParams(QStringLiteral("#1F1F29"));
    box->SetPopupBorderWidth(1);
    box->SetPopupBorderRadius(6);
    box->SetPopupPadding(QMargins(4, 4, 4, 4));
    box->SetPopupMarginTop(4);
    // Five rows of 30 px need 150 px, more than the 130 allowed here even before the padding, so
    // the list has to scroll. The check on Scrolls() below depends on these numbers.
    box->SetPopupMaxHeight(130);
    box->SetItemFixedHeight(30);
    box->SetItemPadding(QMargins(8, 0, 8, 0));
    box->SetItemBorderRadius(4);
    box->SetItemFontSize(14);
    box->SetItemTextColorParams(QStringLiteral("#CFCFD8"));
    box->SetItemTextColorParams(KiteComboBox::Selected, QStringLiteral("#E8BF68"));
    box->SetItemBackgroundColorParams(QStringLiteral("transparent"));
    // The 0.2 here is what the blended colour of the selected row is worked out from further down,
    // so the two must change together.
    box->SetItemBackgroundColorParams(KiteComboBox::Selected, QStringLiteral("rgba(232, 191, 104, 0.2)"));
    box->SetItemBackgroundColorParams(KiteComboBox::Hover, QStringLiteral("#3E3F51"));
    box->SetItemClearButtonVisible(true);
    box->SetItemClearButtonSize(QSize(16, 16));
    box->addItems({QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Français"),
                   QStringLiteral("日本語"), QStringLiteral("简体中文")});
    // Selects the second item; the popup check looks at row 1 for the same reason.
    box->setCurrentIndex(1);
    board.resize(260, 68);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const qreal ratio = board.devicePixelRatio();

    const QImage closed = shoot(board, QStringLiteral("edits_combo_closed"));
    // The box covers x from 16 to 235 and y from 16 to 51. This point is inside the border, above
    // the arrow and to the right of the text.
    VERIFY_COLOUR(closed, int(200 * ratio), int(20 * ratio), QColor(0x3E, 0x3F, 0x51));
    // The text starts at x = 28, which is the box's left edge at 16 plus the 12 px padding.
    QVERIFY(brightest(closed, QRect(QPoint(28, 24) * ratio, QPoint(100, 44) * ratio)) > 200);
    // The arrow sits at the right, drawn in its own colour.
    int arrowRed = 0;
    // The arrow is 12 px wide and ends 12 px before the right edge at 236, so it covers about x =
    // 212 to 224, and y = 28 to 40 around the middle. The scan takes in a little more than that.
    // The background has a red of only 0x3E, so a value above 150 must come from the stroke.
    for (int y = 26; y <= 42; ++y)
        for (int x = 200; x <= 224; ++x)
            arrowRed = std::max(arrowRed, closed.pixelColor(QPoint(x, y) * ratio).red());
    QVERIFY(arrowRed > 150);

    box->ShowPopup();
    KiteComboBoxPopup *popup = box->GetPopup();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The box may report the popup as shown later than the window system exposes it, so this is
    // polled and not checked once.
    QTRY_VERIFY(box->IsPopupShown());
    // The popup is a window of its own, so the board's picture holds only the box, and the list is
    // taken separately.
    const QImage open = shoot(board, QStringLiteral("edits_combo_open_box"));
    VERIFY_COLOUR(open, int(100 * ratio), int(16 * ratio), QColor(0xE8, 0xBF, 0x68)); // pressed border
    const QImage list = shoot(*popup, QStringLiteral("edits_combo_popup"));
    // Row 2 is below the 1 px border but still within the 4 px padding, so no item covers it.
    VERIFY_COLOUR(list, int(popup->width() / 2 * ratio), int(2 * ratio), QColor(0x2B, 0x2C, 0x3A));
    // The selected row: 20 % of the gold over the popup's own colour.
    const QRect selected = popup->RowRect(1);
    // Mixed in whole numbers: red is (43 * 8 + 232 * 2) / 10 = 80, green 73 and blue 67. The
    // division drops fractions, which the tolerance of 6 easily covers.
    const QColor mixed((0x2B * 8 + 0xE8 * 2) / 10, (0x2C * 8 + 0xBF * 2) / 10, (0x3A * 8 + 0x68 * 2) / 10);
    // 40 px in from the right leaves room for the 8 px item padding and the 16 px clear button,
    // and the item text is on the left.
    VERIFY_COLOUR_WITHIN(list, int((selected.right() - 40) * ratio), int(selected.center().y() * ratio),
                         mixed, 6);
    QVERIFY(popup->Scrolls());
    // This grey is not set anywhere in the test, so it pins a built-in colour of the popup. The
    // point is near the top because the list has not been scrolled.
    VERIFY_COLOUR_WITHIN(list, int((popup->width() - 4) * ratio), int(12 * ratio), QColor(0x7C, 0x7C, 0x7C), 8);
    // Closed while the board still exists, so the popup is not left open when the box is
    // destroyed.
    box->HidePopup();
}

QTEST_MAIN(tst_GalleryEdits)
#include "tst_gallery_edits.moc"

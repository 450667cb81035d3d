// Icon-and-text buttons: self-sizing (even widths, locked widths, wrapped text), the per-state
// icon and text tables, the tooltip decision and the checkbox variant.
#include "KiteCheckButton.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteDrawing.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QTest>

using namespace kite_components;

namespace {

// Builds each button on the stack, applies setters and compares the resulting geometry or state
// with values worked out from the button's own labels, so most expected sizes follow the font in
// use. Each function ending in _data fills the table for the test of the same name, which then
// runs once per row. Tests that depend on placed labels show the button first and wait for it.
// ProbeButton only widens access, so that a test can call NeedShowTooltips directly.
class ProbeButton : public KiteIconTextButton
{
public:
    using KiteIconTextButton::KiteIconTextButton;
    using KiteIconTextButton::NeedShowTooltips;
};

// Rounds an odd width up to the next even one: 37 gives 38, and 38 stays 38.
int even(int w)
{
    return w % 2 ? w + 1 : w;
}

const QString kLongText = QStringLiteral(
    "A rather long sentence that needs several lines once the width of the button is bound");

} // namespace

class tst_KiteIconButtons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void widthIsEven_data();
    void widthIsEven();
    void lockedWidth_data();
    void lockedWidth();
    void heightFollowsText();
    void iconShownLast();
    void wrappedText();
    void perStateIconPath();
    void tooltipDecision();
    void checkButtonDefaults();
};

void tst_KiteIconButtons::widthIsEven_data()
{
    // Four consecutive margins cover both parities, so whatever the text measures, two rows need
    // rounding and two do not. With a text 31 wide, margin 0 gives 0 + 1 + 31 + 1 = 33, hence 34,
    // while margin 1 gives 34 at once.
    QTest::addColumn<int>("leftMargin");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

void tst_KiteIconButtons::widthIsEven()
{
    QFETCH(int, leftMargin);
    KiteIconTextButton button;
    button.SetBaseFont(14, QFont::Normal);
    button.SetText(QStringLiteral("Play"));
    button.SetBorderWidth(1);
    button.SetLayoutMargins(QMargins(leftMargin, 2, 0, 3));
    button.SetText(QStringLiteral("Play now")); // recomputes with the border width set
    const QSize text = button.GetTextLabel()->sizeHint();
    // The border counts on both sides; the right margin is 0 and so does not appear in the sum.
    QCOMPARE(button.width(), even(leftMargin + 1 + text.width() + 1));
    // Height is not rounded: it is the text height plus 7, odd or even.
    QCOMPARE(button.height(), 2 + 1 + text.height() + 3 + 1);
    QCOMPARE(button.sizeHint(), button.size());
    // Checks the parity without going through even(), so a mistake in that helper cannot hide
    // here.
    QCOMPARE(button.width() % 2, 0);
}

void tst_KiteIconButtons::lockedWidth_data()
{
    QTest::addColumn<bool>("autoExpand");
    QTest::addColumn<bool>("longText");
    QTest::addColumn<int>("expected"); // -1: the content width
    QTest::newRow("locked, short text") << false << false << 120;
    QTest::newRow("locked, long text") << false << true << 120;
    QTest::newRow("expanding, short text") << true << false << 120;
    // The only row in which the lock gives way: expansion is on and the text needs more than 120.
    QTest::newRow("expanding, long text") << true << true << -1;
}

void tst_KiteIconButtons::lockedWidth()
{
    QFETCH(bool, autoExpand);
    QFETCH(bool, longText);
    QFETCH(int, expected);
    KiteIconTextButton button;
    button.SetBaseFont(14, QFont::Normal);
    button.SetAutoExpandWhenFixWidth(autoExpand);
    // The lock is set before the text, so SetText itself has to respect it when it sizes the
    // button.
    button.SetLockedWidth(120);
    button.SetText(longText ? QStringLiteral("A text well over one hundred and twenty wide")
                            : QStringLiteral("OK"));
    QVERIFY(button.HasLockedWidth());
    const int content = even(button.GetTextLabel()->sizeHint().width());
    // Guards the long rows: a text that fitted into 120 would not tell a kept lock from an
    // expanded one.
    if (longText)
        QVERIFY(content > 120);
    QCOMPARE(button.width(), expected == -1 ? content : expected);
    button.ClearLockedWidth();
    QVERIFY(!button.HasLockedWidth());
    // Clearing the lock must bring back the content width at once, without another SetText.
    QCOMPARE(button.width(), content);
}

void tst_KiteIconButtons::heightFollowsText()
{
    KiteIconTextButton both;
    both.SetBaseFont(14, QFont::Normal);
    both.SetIconPath(QStringLiteral(":/kite_components/imgs/checkbox_checked.png"));
    both.SetBaseIconSize(QSize(16, 16));
    both.SetIconVisible(true);
    both.SetLayoutSpacing(6);
    both.SetText(QStringLiteral("Settings"));
    const QSize icon = both.GetIconLabel()->sizeHint();
    const QSize text = both.GetTextLabel()->sizeHint();
    // The visible icon adds nothing to the height here; only the width below takes it into
    // account.
    QCOMPARE(both.height(), text.height());
    QCOMPARE(both.width(), even(icon.width() + 6 + text.width()));

    KiteIconButton iconOnly;
    iconOnly.SetIconPath(QStringLiteral(":/kite_components/imgs/checkbox_checked.png"));
    iconOnly.SetBaseIconSize(QSize(16, 16));
    QCOMPARE(iconOnly.size(), QSize(16, 16));
    // The button is never shown, so QWidget::isVisible() would be false for any of its labels and
    // prove nothing.
    QVERIFY(!IsVisibleToParent(iconOnly.GetTextLabel()));
}

void tst_KiteIconButtons::iconShownLast()
{
    KiteIconTextButton button;
    button.SetBaseFont(14, QFont::Normal);
    button.SetIconPath(QStringLiteral(":/kite_components/imgs/checkbox_checked.png"));
    button.SetBaseIconSize(QSize(16, 16));
    button.SetIconVisible(true);
    button.SetText(QStringLiteral("Settings"));
    // The lock has to leave spare room, so that an icon at the far edge differs from one that
    // merely follows the text.
    button.SetLockedWidth(200);
    // Before: the icon leads the text.
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTRY_VERIFY(button.GetIconLabel()->x() < button.GetTextLabel()->x());
    button.SetIconShowLast();
    QCOMPARE(button.width(), 200);
    const QRect margins = button.rect().marginsRemoved(button.contentsMargins());
    // The label positions may change only once the event loop has run, hence the retry. After it
    // succeeds, the text position can be compared directly.
    QTRY_COMPARE(button.GetIconLabel()->geometry().right(), margins.right());
    QCOMPARE(button.GetTextLabel()->x(), margins.left());
    QVERIFY(button.GetTextLabel()->geometry().right() < button.GetIconLabel()->x());
}

void tst_KiteIconButtons::wrappedText()
{
    KiteIconTextButton button;
    button.SetBaseFont(14, QFont::Normal);
    button.SetIconPath(QStringLiteral(":/kite_components/imgs/checkbox_checked.png"));
    button.SetBaseIconSize(QSize(16, 16));
    button.SetIconVisible(true);
    button.SetLayoutSpacing(8);
    button.SetLayoutMargins(QMargins(4, 0, 6, 0));
    button.SetTextWordWrap(true);
    button.SetLockedWidth(200);
    button.SetText(kLongText);
    KiteLabel *text = button.GetTextLabel();
    QVERIFY(text->IsTextWrapped());
    QCOMPARE(button.width(), 200);
    // What the lock leaves for the text: 200 less the margins 4 and 6, the icon 16 and the spacing
    // 8, which is 166.
    QVERIFY(text->sizeHint().width() <= 200 - 4 - 16 - 8 - 6);
    QCOMPARE(text->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    const int lineHeight = KiteStyleManager::GetLineHeight(text->GetFont());
    // The top margin centres the icon on the first line rather than on the whole block. A line
    // height of 20 gives (20 - 16) / 2 = 2; a line lower than the icon would give a negative value
    // and is held at 0.
    QCOMPARE(button.GetIconLabel()->contentsMargins(),
             QMargins(0, std::max(0, (lineHeight - 16) / 2), 0, 0));
    QVERIFY(button.layout()->itemAt(0)->alignment() & Qt::AlignTop);
}

void tst_KiteIconButtons::perStateIconPath()
{
    QWidget window;
    auto *child = new KiteIconTextButton(&window);
    KiteIconTextButton &button = *child;
    button.SetIconVisible(true);
    button.SetBaseIconSize(QSize(16, 16));
    button.SetIconPath({{KiteButton::Hover, Qt::Unchecked}},
                       QStringLiteral(":/kite_components/imgs/checkbox_checked.png"));
    QVERIFY(!button.GetIconLabel()->IsIcon()); // Normal has no record: default parameters
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Hover is simulated through the attribute. Setting it sends no enter event, so
    // UpdatePaintParams has to be called by hand after each change.
    button.setAttribute(Qt::WA_UnderMouse, true);
    button.UpdatePaintParams();
    QCOMPARE(button.CurrentStyleKey(), QStringLiteral("1_0"));
    QVERIFY(button.GetIconLabel()->IsIcon());
    button.setAttribute(Qt::WA_UnderMouse, false);
    button.UpdatePaintParams();
    // Going back to Normal must drop the hover icon again, not keep the last one shown.
    QVERIFY(!button.GetIconLabel()->IsIcon());
}

void tst_KiteIconButtons::tooltipDecision()
{
    ProbeButton iconOnly;
    iconOnly.SetTextVisible(false);
    iconOnly.SetText(QStringLiteral("Close"));
    iconOnly.SetForceShowTooltip(true);
    QVERIFY(iconOnly.NeedShowTooltips());
    ProbeButton full;
    full.SetBaseFont(14, QFont::Normal);
    full.SetText(QStringLiteral("OK"));
    // Precondition for the next check: with the text fully displayed and no forcing, there is no
    // reason for a tooltip.
    QVERIFY(full.GetTextLabel()->IsTextDisplayFull());
    QVERIFY(!full.NeedShowTooltips());
}

void tst_KiteIconButtons::checkButtonDefaults()
{
    KiteCheckButton button{QSize(), QString(), QString()};
    button.SetText(QStringLiteral("Remember me"));
    QVERIFY(button.isCheckable());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QVERIFY(button.GetIconLabel()->IsIcon());
    QCOMPARE(button.GetIconLabel()->GetBaseIconSize(), QSize(16, 16));
    // The two states are compared as rendered pixels, so the test needs no knowledge of which
    // image belongs to which state.
    const QImage unchecked = button.GetIconLabel()->grab().toImage();
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    QVERIFY(button.isChecked());
    const QImage checked = button.GetIconLabel()->grab().toImage();
    QVERIFY(unchecked != checked);
}

QTEST_MAIN(tst_KiteIconButtons)
#include "tst_kiteiconbuttons.moc"

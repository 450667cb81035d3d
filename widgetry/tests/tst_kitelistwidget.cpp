// The button-made list: which row is current and when that is announced, the row geometry in
// its scroll area, the row looks per state, and the item face of a row.
#include "KiteIconTextButton.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteScrollBar.h"
#include "KiteStyleManager.h"
#include "GalleryShots.h"
#include "KiteLabel.h"

#include "translation/TranslationManager.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QSignalSpy>
#include <QTest>

using namespace kite_components;

namespace {

// Returns the row buttons from top to bottom, so that an index here is a row number once the
// layout has placed them.
QList<KiteIconTextButton *> rowButtons(const KiteListWidget &list)
{
    QList<KiteIconTextButton *> buttons;
    // Before the list is shown isVisible() is false for its children, so the isHidden() half keeps
    // rows that merely wait for their window. Buttons hidden on purpose fail both tests and are
    // left out.
    for (KiteIconTextButton *b : list.findChildren<KiteIconTextButton *>())
        if (b->isVisible() || !b->isHidden())
            buttons.append(b);
    // findChildren gives no order by position. y() is relative to the parent, so the comparison
    // holds for buttons that sit in the same content widget.
    std::sort(buttons.begin(), buttons.end(),
              [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return buttons;
}

// Numbering starts at 0 on each call: fill(list, 3) adds "Row 0", "Row 1" and "Row 2", and a
// refill after clear() uses the same texts again.
void fill(KiteListWidget &list, int rows)
{
    for (int i = 0; i < rows; ++i)
        list.addItem(QStringLiteral("Row %1").arg(i));
}

// Activation is granted by the window system some time after the request, so this waits for it and
// returns false on a timeout. Callers wrap it in QVERIFY to stop there instead of sending input to
// an inactive window.
bool activate(QWidget &window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once per row of its _data
// partner. The tests build their own list, but the style and translation managers are shared by
// the whole process, so a test that changes the language has to put it back.
class tst_KiteListWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pinnedFamilySurvivesLanguage_data();
    void pinnedFamilySurvivesLanguage();
    void firstRowBecomesCurrent();
    void setCurrentRow_data();
    void setCurrentRow();
    void clickSelectsRow();
    void clearIsSilent();
    void clearFromTheRowChangeSlot();
    void rowGeometry_data();
    void rowGeometry();
    void spacing_data();
    void spacing();
    void itemTextReachesTheButton_data();
    void itemTextReachesTheButton();
    void rowBackgrounds_data();
    void rowBackgrounds();
    void selectedTextColour_data();
    void selectedTextColour();
};

// Runs once before the other slots and fixes the language, so that the starting font family does
// not depend on the machine.
void tst_KiteListWidget::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteListWidget::pinnedFamilySurvivesLanguage_data()
{
    QTest::addColumn<int>("fontSize");
    QTest::newRow("with a font size") << 14;
    // Size 0 goes through the same SetFontSize call, which checks that the pinned family holds
    // without a font size beside it.
    QTest::newRow("family alone") << 0;
}

void tst_KiteListWidget::pinnedFamilySurvivesLanguage()
{
    QFETCH(int, fontSize);
    const QString pinned = QStringLiteral("Noto Sans Thai"); // neither Latin's nor CJK's family
    KiteStyleManager *styles = KiteStyleManager::Instance();
    KiteListWidget list;
    list.SetFontSize(fontSize);
    list.SetFontFamily(pinned);
    fill(list, 2);
    const QList<KiteIconTextButton *> buttons = rowButtons(list);
    QCOMPARE(buttons.size(), 2);
    for (KiteIconTextButton *button : buttons)
        QCOMPARE(button->GetTextLabel()->GetFont().family(), pinned);

    // Both managers are switched: one answers for the family of a language, the other holds the
    // current translation language. The rows must keep their pinned family through both changes.
    styles->SetCurrentLang(QStringLiteral("zh_CN"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("zh_CN"));
    for (KiteIconTextButton *button : buttons)
        QTRY_COMPARE(button->GetTextLabel()->GetFont().family(), pinned);

    // Unpinned, the rows take the language's family again.
    list.SetFontFamily(QString());
    // The expected family is looked up with the weight the label really has, because
    // fontFamilyForLang takes the weight as well as the language.
    for (KiteIconTextButton *button : buttons) {
        const QFont font = button->GetTextLabel()->GetFont();
        QCOMPARE(font.family(), styles->fontFamilyForLang(QStringLiteral("zh_CN"),
                                                           QFont::Weight(font.weight())));
    }
    // Back to English, or the tests that follow would run with the Chinese settings.
    styles->SetCurrentLang(QStringLiteral("en_US"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("en_US"));
}

void tst_KiteListWidget::firstRowBecomesCurrent()
{
    KiteListWidget list;
    // The spy is attached before any row exists, so it sees the announcement that the first
    // addItem makes. Current goes from -1 to 0 there, and the two later rows neither move it nor
    // signal again.
    QSignalSpy changes(&list, &KiteListWidget::currentRowChanged);
    QCOMPARE(list.currentRow(), -1);
    fill(list, 3);
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toInt(), 0);
    QVERIFY(rowButtons(list).at(0)->isChecked());
    QCOMPARE(list.item(2)->text(), QStringLiteral("Row 2"));
    // With three rows the valid indexes are 0 to 2. One past the end and one before the start both
    // give null.
    QCOMPARE(list.item(3), nullptr);
    QCOMPARE(list.item(-1), nullptr);
}

// The list starts with three rows and row 0 current, so "current" is the row expected after the
// call and "announced" tells whether the signal fires. Requests outside 0 to 2 are ignored and do
// not clear the selection.
void tst_KiteListWidget::setCurrentRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("announced");
    QTest::newRow("another row") << 2 << 2 << true;
    QTest::newRow("the current row") << 0 << 0 << false;
    QTest::newRow("negative") << -1 << 0 << false;
    QTest::newRow("past the end") << 3 << 0 << false;
}

void tst_KiteListWidget::setCurrentRow()
{
    QFETCH(int, row);
    QFETCH(int, current);
    QFETCH(bool, announced);
    KiteListWidget list;
    fill(list, 3);
    // Attached after fill, so the signal for row 0 becoming current is not counted.
    QSignalSpy changes(&list, &KiteListWidget::currentRowChanged);
    list.setCurrentRow(row);
    QCOMPARE(list.currentRow(), current);
    QCOMPARE(changes.count(), announced ? 1 : 0);
    if (announced)
        QCOMPARE(changes.at(0).at(0).toInt(), row);
    // The checked state has to agree with currentRow(): one button is checked and the others are
    // not, also when the request was refused.
    const QList<KiteIconTextButton *> buttons = rowButtons(list);
    for (int i = 0; i < buttons.size(); ++i)
        QCOMPARE(buttons.at(i)->isChecked(), i == current);
}

void tst_KiteListWidget::clickSelectsRow()
{
    KiteListWidget list;
    list.resize(200, 200);
    fill(list, 3);
    QVERIFY(activate(list));
    QSignalSpy changes(&list, &KiteListWidget::currentRowChanged);
    const QList<KiteIconTextButton *> buttons = rowButtons(list);
    // The first click goes through real mouse events at a point inside the button; the later ones
    // use click(), which needs no position.
    QTest::mouseClick(buttons.at(1), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toInt(), 1);
    QVERIFY(buttons.at(1)->isChecked());
    QVERIFY(!buttons.at(0)->isChecked());
    buttons.at(1)->click(); // the current row again
    // A plain checkable button would be unchecked by a second click. A row must stay checked, and
    // since current did not change, the count stays at 1.
    QCOMPARE(changes.count(), 1);
    QVERIFY(buttons.at(1)->isChecked());
    buttons.at(2)->click();
    QCOMPARE(list.currentRow(), 2);
    QCOMPARE(changes.count(), 2);
}

void tst_KiteListWidget::clearIsSilent()
{
    KiteListWidget list;
    fill(list, 3);
    // Moves current off row 0 so that clear() has a real selection to drop, and does so before the
    // spy starts counting.
    list.setCurrentRow(1);
    QSignalSpy changes(&list, &KiteListWidget::currentRowChanged);
    list.clear();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(list.currentRow(), -1);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.item(0), nullptr);
    // The items are gone at once but the button widgets may go later, through the event loop,
    // hence the polling for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(list.findChildren<KiteIconTextButton *>().size(), 0, 10000);
    // The emptied list behaves like a new one: the first row added becomes current, and that is
    // the only signal since the spy was attached.
    list.addItem(QStringLiteral("Again"));
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(changes.count(), 1);
}

void tst_KiteListWidget::clearFromTheRowChangeSlot()
{
    // A page that rebuilds its list when the choice changes: the clicked button is deleted
    // only after its click has finished.
    KiteListWidget list;
    list.resize(200, 200);
    fill(list, 3);
    QVERIFY(activate(list));
    // The slot runs while the click on row 1 is still being handled. Its refill makes the new row
    // 0 current, which signals again from inside the slot; the test for row 1 keeps that nested
    // call from clearing the list a second time.
    connect(&list, &KiteListWidget::currentRowChanged, &list, [&list](int row) {
        if (row == 1) {
            list.clear();
            fill(list, 2);
        }
    });
    QTest::mouseClick(rowButtons(list).at(1), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.currentRow(), 0);
    // For a while the three old buttons can exist beside the two new ones, so the count is polled
    // until only the new ones remain.
    QTRY_COMPARE_WITH_TIMEOUT(list.findChildren<KiteIconTextButton *>().size(), 2, 10000);
}

// The view is 200 by 200 and a row is 40 high. Three rows take 120 and fit; six take 240, so the
// bar appears and the rows shrink from 200 to 187. With margins of 8 and 6 at the sides, 200 - 8 -
// 6 leaves 186.
void tst_KiteListWidget::rowGeometry_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<bool>("barShown");
    QTest::newRow("rows fit") << 3 << QMargins() << 200 << false;
    QTest::newRow("rows taller than the view") << 6 << QMargins() << 187 << true;
    QTest::newRow("inside the margins") << 2 << QMargins(8, 4, 6, 4) << 186 << false;
}

void tst_KiteListWidget::rowGeometry()
{
    QFETCH(int, rows);
    QFETCH(QMargins, margins);
    QFETCH(int, rowWidth);
    QFETCH(bool, barShown);
    KiteListWidget list;
    list.SetItemHeight(40);
    list.SetContentsMargins(margins);
    fill(list, rows);
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QWidget *content = list.findChild<QWidget *>(QStringLiteral("KiteListWidget_scroll_content"));
    QVERIFY(content);
    // Works back from the row to its container: in the margin case 186 + 8 + 6 is 200, the full
    // view, while with the bar shown the content itself is only 187 wide.
    const int contentWidth = rowWidth + margins.left() + margins.right();
    // The wait is for the layout to settle. The checks below are made once, so they rely on it.
    QTRY_COMPARE_WITH_TIMEOUT(content->width(), contentWidth, 10000);
    QCOMPARE(content->height(), rows * 40 + margins.top() + margins.bottom());
    const QList<KiteIconTextButton *> buttons = rowButtons(list);
    QCOMPARE(buttons.size(), rows);
    for (int i = 0; i < rows; ++i) {
        // Rows are stacked without gaps below the top margin. In the margin case row 1 is at x 8,
        // y 4 + 40 = 44.
        QCOMPARE(buttons.at(i)->geometry(), QRect(margins.left(), margins.top() + i * 40, rowWidth, 40));
    }
    KiteScrollBar *bar = list.findChild<KiteScrollBar *>();
    // A bar that was never created and one that is hidden both count as not shown.
    QCOMPARE(bar && bar->isVisible(), barShown);
}

void tst_KiteListWidget::spacing_data()
{
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("stored");
    QTest::newRow("6") << 6 << 6;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("negative") << -3 << 0;
}

void tst_KiteListWidget::spacing()
{
    QFETCH(int, spacing);
    QFETCH(int, stored);
    KiteListWidget list;
    list.SetItemHeight(30);
    fill(list, 3);
    // Set after the rows were added, so the change has to reach the rows already there and not
    // just later ones.
    list.setSpacing(spacing);
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.ItemSpacing(), stored);
    const QList<KiteIconTextButton *> buttons = rowButtons(list);
    // Two rows and two gaps lie above the third row: spacing 6 gives 2 * (30 + 6) = 72, and both 0
    // and -3 give 60.
    QTRY_COMPARE_WITH_TIMEOUT(buttons.at(2)->y(), 2 * (30 + stored), 10000);
}

void tst_KiteListWidget::itemTextReachesTheButton_data()
{
    QTest::addColumn<int>("itemHeight"); // 0: the natural height
    QTest::addColumn<int>("role");
    // QListWidgetItem keeps display and edit text as one value, so a write through either role
    // must reach the button.
    QTest::newRow("natural height") << 0 << int(Qt::DisplayRole);
    QTest::newRow("fixed height") << 40 << int(Qt::DisplayRole);
    QTest::newRow("edit text, natural height") << 0 << int(Qt::EditRole);
    QTest::newRow("edit text, fixed height") << 40 << int(Qt::EditRole);
}

void tst_KiteListWidget::itemTextReachesTheButton()
{
    QFETCH(int, itemHeight);
    QFETCH(int, role);
    KiteListWidget list;
    list.SetItemHeight(itemHeight);
    fill(list, 2);
    list.resize(220, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QWidget *content = list.findChild<QWidget *>(QStringLiteral("KiteListWidget_scroll_content"));
    KiteIconTextButton *button = rowButtons(list).at(1);
    // The button must have its final width before its height is recorded, since that height is the
    // reference for the checks in the loop.
    QTRY_COMPARE_WITH_TIMEOUT(button->width(), content->width(), 10000);
    const int height = button->height();
    if (itemHeight > 0)
        QCOMPARE(height, itemHeight);
    // A longer text and then a very short one: neither may change the size of the row, whether its
    // height is fixed or natural. The comparisons do not wait, so the button has to follow setData
    // at once.
    for (const QString &text : {QStringLiteral("A different and much longer row text"),
                                QStringLiteral("X")}) {
        list.item(1)->setData(role, text);
        QCOMPARE(list.item(1)->text(), text);
        QCOMPARE(button->GetText(), text);
        QCOMPARE(button->width(), content->width());
        QCOMPARE(button->height(), height);
    }
}

void tst_KiteListWidget::rowBackgrounds_data()
{
    QTest::addColumn<QString>("listBackground");
    QTest::addColumn<QString>("normal");        // SetItemBackgroundColorParams(Normal)
    QTest::addColumn<QString>("hoverOverride"); // SetItemBackground(Hover); empty: not set
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<QString>("disabledColour"); // SetItemBackgroundColorParams(Disabled)
    QTest::addColumn<QColor>("unselected");
    QTest::addColumn<QColor>("selected");
    // The colours all differ, so a sampled pixel tells which setting won.
    const QColor normal(0x11, 0x11, 0x11), hover(0x22, 0x22, 0x22), chosen(0x33, 0x33, 0x33);
    const QColor list(0x0A, 0x1A, 0x2A);
    const QColor off(0x44, 0x44, 0x44);
    QTest::newRow("at rest") << "" << "#111111" << "" << false << false << "" << normal << chosen;
    QTest::newRow("hovered keeps the normal colour")
        << "" << "#111111" << "" << true << false << "" << normal << chosen;
    QTest::newRow("hover colour when given")
        << "" << "#111111" << "#222222" << true << false << "" << hover << chosen;
    QTest::newRow("list background under unselected rows")
        << "#0A1A2A" << "" << "" << false << false << "" << list << chosen;
    QTest::newRow("row colour wins over the list's")
        << "#0A1A2A" << "#111111" << "" << false << false << "" << normal << chosen;
    // The disabled colour also replaces the selected one, so both rows show it. Without a disabled
    // colour, as in the next case, the rows look as if they were enabled.
    QTest::newRow("disabled rows, checked or not")
        << "" << "#111111" << "" << false << true << "#444444" << off << off;
    QTest::newRow("disabled rows without a colour of their own")
        << "" << "#111111" << "" << false << true << "" << normal << chosen;
}

void tst_KiteListWidget::rowBackgrounds()
{
    QFETCH(QString, listBackground);
    QFETCH(QString, normal);
    QFETCH(QString, hoverOverride);
    QFETCH(bool, hovered);
    QFETCH(bool, disabled);
    QFETCH(QString, disabledColour);
    QFETCH(QColor, unselected);
    QFETCH(QColor, selected);
    KiteListWidget list;
    list.SetItemHeight(40);
    fill(list, 2);
    // Looks set after the rows exist: every setter restyles the rows it has.
    if (!listBackground.isEmpty())
        list.SetBackgroundColorParams(listBackground);
    if (!normal.isEmpty())
        list.SetItemBackgroundColorParams(KiteListWidget::Normal, normal);
    list.SetItemBackgroundColorParams(KiteListWidget::Selected, QStringLiteral("#333333"));
    if (!hoverOverride.isEmpty())
        list.SetItemBackground(KiteListWidget::Hover, hoverOverride);
    if (!disabledColour.isEmpty())
        list.SetItemBackgroundColorParams(KiteListWidget::Disabled, disabledColour);
    // The buttons are disabled, not the list, so the disabled look is judged per row.
    for (KiteIconTextButton *button : rowButtons(list))
        button->setEnabled(!disabled);
    list.resize(200, 120);
    QVERIFY(activate(list));
    KiteIconTextButton *second = rowButtons(list).at(1);
    // Setting the attribute by hand sends no enter event, so the button is told to work out its
    // colours again. This avoids depending on the real pointer.
    if (hovered) {
        second->setAttribute(Qt::WA_UnderMouse, true);
        second->UpdatePaintParams();
    }
    const QImage image = gallery::shoot(list, QStringLiteral("tst_kitelistwidget_rows"));
    // The image is in device pixels while the layout is in logical ones, so the sample points are
    // scaled.
    const qreal dpr = list.devicePixelRatio();
    // Row 1 covers y 40 to 79 and row 0 covers 0 to 39, so 60 and 20 are their middles. Row 0 is
    // the selected one because the first row added becomes current.
    VERIFY_COLOUR(image, int(150 * dpr), int(60 * dpr), unselected);
    VERIFY_COLOUR(image, int(150 * dpr), int(20 * dpr), selected);
}

void tst_KiteListWidget::selectedTextColour_data()
{
    QTest::addColumn<QString>("selectedColour"); // empty: not set
    QTest::addColumn<QColor>("expected");
    QTest::newRow("own colour") << "#00FF00" << QColor(Qt::green);
    QTest::newRow("falls back to the normal colour") << "" << QColor(Qt::red);
}

void tst_KiteListWidget::selectedTextColour()
{
    QFETCH(QString, selectedColour);
    QFETCH(QColor, expected);
    KiteListWidget list;
    list.SetItemHeight(60);
    list.SetFontSize(40);
    // Both backgrounds are white, so a red or green pixel can only come from the text. The large
    // font gives strokes wide enough to hold pixels of the pure text colour, not just blended
    // edges.
    list.SetItemBackgroundColorParams(KiteListWidget::Normal, QStringLiteral("#FFFFFF"));
    list.SetItemBackgroundColorParams(KiteListWidget::Selected, QStringLiteral("#FFFFFF"));
    list.SetItemTextColorParams(KiteListWidget::Normal, QStringLiteral("#FF0000"));
    if (!selectedColour.isEmpty())
        list.SetItemTextColorParams(KiteListWidget::Selected, selectedColour);
    fill(list, 1);
    list.resize(200, 100);
    QVERIFY(activate(list));
    const QImage row = rowButtons(list).at(0)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    bool found = false;
    // One pixel close enough to the expected colour settles it, and both loops stop there.
    for (int y = 0; y < row.height() && !found; ++y)
        for (int x = 0; x < row.width() && !found; ++x)
            found = gallery::near(row.pixelColor(x, y), expected, 10);
    QVERIFY(found);
}

QTEST_MAIN(tst_KiteListWidget)
#include "tst_kitelistwidget.moc"

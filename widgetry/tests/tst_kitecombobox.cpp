/*
 * Checks a combo box and its drop-down list through their public interface: which signals come in
 * which order, where rows, scroll offset and indicator lie, which colours get painted, and how
 * focus, clear buttons and language changes behave. Helper functions build small boxes, send mouse
 * and wheel events straight to a widget, and record signals as text lines that a test compares as
 * one list. Tests of the open list put the box in a top window and wait until it is exposed or
 * active before opening the list or moving the focus. Expected positions are worked out from the
 * sizes set in the test. The translation and style managers are process-wide, so initTestCase sets
 * them up once and the language tests go back to en_US at their end.
 */
#include "KiteComboBox.h"
#include "KiteComboBoxPopup.h"
#include "KiteIconButton.h"
#include "KiteLineEditOld.h"
#include "KiteStyleManager.h"
#include "TestEnvironment.h"

#include "translation/TranslationManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <utility>

using namespace kite_components;

namespace {

// Only "Start" and "Exit" have entries here. Rows with other texts, such as "Custom server", serve
// as the untranslated counterpart in the language tests.
const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<translations version="test">
  <context name="Global">
    <translation key="Start"><en_US>Start</en_US><zh_CN>开始</zh_CN></translation>
    <translation key="Exit"><en_US>Exit</en_US><zh_CN>退出</zh_CN></translation>
  </context>
</translations>
)";

const QString kArrow = QStringLiteral(":/kite_components/svgs/edit_clear.svg");

// Every signal of a box as one line each, in the order they came.
QStringList *recordSignals(KiteComboBox &box)
{
    // The log lives on the heap because the lambdas outlast this function. The box's destroyed
    // signal deletes it, so callers neither delete it nor read it after the box is gone.
    auto *log = new QStringList;
    QObject::connect(&box, &QObject::destroyed, [log] { delete log; });
    QObject::connect(&box, &KiteComboBox::currentIndexChanged,
                     [log](int i) { *log << QStringLiteral("index:%1").arg(i); });
    QObject::connect(&box, &KiteComboBox::currentTextChanged,
                     [log](const QString &t) { *log << QStringLiteral("text:") + t; });
    QObject::connect(&box, &KiteComboBox::activated,
                     [log](int i) { *log << QStringLiteral("activated:%1").arg(i); });
    QObject::connect(&box, &KiteComboBox::itemRemoved,
                     [log](const QString &t) { *log << QStringLiteral("removed:") + t; });
    QObject::connect(&box, &KiteComboBox::itemRemoveRequested,
                     [log](int i) { *log << QStringLiteral("removeRequested:%1").arg(i); });
    QObject::connect(&box, &KiteComboBox::clearButtonClicked,
                     [log] { *log << QStringLiteral("clearButton"); });
    return log;
}

// Eight 30 px rows, 2 px apart, at most 100 px tall: 254 px of content.
void makeScrollingBox(KiteComboBox &box)
{
    // A row and its gap take 32 px, so row i starts at 32 * i. The farthest scroll offset is 254 -
    // 100 = 154. The tests on scrolling build on these two numbers.
    for (int i = 0; i < 8; ++i)
        box.addItem(QStringLiteral("Row %1").arg(i));
    box.SetItemFixedHeight(30);
    box.SetItemSpacing(2);
    box.SetPopupMaxHeight(100);
    box.resize(160, 32);
}

// A box with the items "a" and "b", 120 x 30, inside top.
KiteComboBox *twoItemBox(QWidget &top)
{
    // The parent owns the box, so it goes with top unless a test deletes it earlier.
    auto *box = new KiteComboBox(&top);
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    box->resize(120, 30);
    return box;
}

// Shows top and opens the list of box, one of its children; the list, or null when top was
// never exposed.
KiteComboBoxPopup *showAndOpen(QWidget &top, KiteComboBox &box)
{
    // QVERIFY returns without a value and so can't be used in a function that returns a pointer. A
    // null result leaves the failure to the caller's QVERIFY.
    top.show();
    if (!QTest::qWaitForWindowExposed(&top))
        return nullptr;
    box.ShowPopup();
    return box.GetPopup();
}

// The delta is an angle in eighths of a degree: 120 is one notch of a common wheel, and a negative
// value scrolls down. The pixel delta stays empty, so the angle is all a handler gets. sendEvent
// returns after the event was handled, so callers can check the result at once.
void wheel(QWidget *widget, int delta)
{
    const QPointF at(10, 10);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The event goes straight to the given widget, without the hit test or popup grab that a real
// press goes through. So a point outside the widget is allowed, and no release follows.
void press(QWidget *widget, const QPoint &at)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// No button is held, so this is plain hovering and not a drag.
void move(QWidget *widget, const QPoint &at)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Leaving out DrawWindowBackground keeps Qt from filling in the window colour first. Pixels that
// the widget doesn't paint therefore stay transparent, which the "transparent" row of boxColours
// relies on.
QImage paintOf(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be filled before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// QTest runs the private slots one after another on this one object. A slot whose name ends in
// _data fills the table for the test of the same name, which then runs once for each row.
class tst_KiteComboBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalOrder_data();
    void signalOrder();
    void addingSelectsFirst();
    void slotRebuildsTheItems_data();
    void slotRebuildsTheItems();
    void popupScroll_data();
    void popupScroll();
    void openingShowsCurrentRow_data();
    void openingShowsCurrentRow();
    void scrollIndicator();
    void pressOnIndicatorStrip();
    void rowClearAsksOwner();
    void popupWidth();
    void emptyBoxNeverOpens();
    void languageChangeKeepsRows();
    void editableFollowsLanguage_data();
    void editableFollowsLanguage();
    void boxColours_data();
    void boxColours();
    void hoveredRowWinsOverSelected();
    void editableClearButton();
    void emptySizeHint();
    void destroyedWithOpenPopup();
    void editableClickFocusesOrToggles();
    void releaseWithoutPressKeepsListClosed();

private:
    // Gives the place for the table file and lives as long as the test object.
    TestEnvironment m_env;
};

// QTest calls this once before the other tests. If the table can't be written, the QVERIFY fails
// and the rest is not run.
void tst_KiteComboBox::initTestCase()
{
    const QString table = m_env.path(QStringLiteral("table.xml"));
    QVERIFY(TestEnvironment::writeFile(table, QByteArray(kTable)));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    TranslationManager::instance()->updateTranslationData(QStringLiteral("t1"), table, false);
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// "expected" is the complete log, so a signal too many fails as well as a missing one. "index" is
// the current index afterwards. The argument is a row index, except for "setText", where it picks
// a letter.
void tst_KiteComboBox::signalOrder_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("index");

    // Every row starts from the items A, B, C with B current.
    QTest::newRow("choose another row") << false << "activate" << 2
                                        << QStringList{"index:2", "text:C", "activated:2"} << 2;
    // Choosing the row that is already current changes neither index nor text, yet activated still
    // comes.
    QTest::newRow("choose the current row") << false << "activate" << 1
                                            << QStringList{"activated:1"} << 1;
    QTest::newRow("choose out of range") << false << "activate" << 3 << QStringList{} << 1;
    // B moves from row 1 to row 0, so the index changes while the text stays the same and no text
    // signal comes.
    QTest::newRow("remove before current") << false << "remove" << 0
                                           << QStringList{"index:0", "removed:A"} << 0;
    // With the current row gone the box has no current row, and the following C does not take its
    // place. Without an edit only the index is reported; the editable row below also gets an empty
    // text.
    QTest::newRow("remove current") << false << "remove" << 1
                                    << QStringList{"index:-1", "removed:B"} << -1;
    QTest::newRow("remove after current") << false << "remove" << 2 << QStringList{"removed:C"} << 1;
    QTest::newRow("remove out of range") << false << "remove" << 5 << QStringList{} << 1;
    QTest::newRow("editable remove current")
        << true << "remove" << 1 << QStringList{"index:-1", "text:", "removed:B"} << -1;
    QTest::newRow("set index") << false << "setIndex" << 0 << QStringList{"index:0", "text:A"} << 0;
    QTest::newRow("set index to none") << false << "setIndex" << -1 << QStringList{"index:-1", "text:"}
                                       << -1;
    QTest::newRow("set the same index") << false << "setIndex" << 1 << QStringList{} << 1;
    QTest::newRow("set index out of range") << false << "setIndex" << 3 << QStringList{} << 1;
    QTest::newRow("set text of a row") << false << "setText" << 2
                                       << QStringList{"index:2", "text:C"} << 2;
    // In an editable box the text goes into the edit only: "C" equals row 2, but the index stays
    // 1.
    QTest::newRow("editable set text") << true << "setText" << 2 << QStringList{"text:C"} << 1;
    QTest::newRow("clear") << false << "clear" << 0 << QStringList{"index:-1", "text:"} << -1;
    QTest::newRow("row clear press") << false << "rowClear" << 2
                                     << QStringList{"removeRequested:2"} << 1;
}

void tst_KiteComboBox::signalOrder()
{
    QFETCH(bool, editable);
    QFETCH(QString, action);
    QFETCH(int, argument);
    QFETCH(QStringList, expected);
    QFETCH(int, index);

    // Recording starts after the set-up, since filling the box, choosing B and making it editable
    // can send signals of their own.
    KiteComboBox box;
    box.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    box.setCurrentIndex(1);
    box.setEditable(editable);
    QStringList *log = recordSignals(box);

    const int rowsBefore = box.count();
    // An action that matches none of the names ends up in the last branch, the row clear, so a new
    // action needs its own branch here. For "setText" the argument 2 gives 'A' + 2, the text "C".
    if (action == QLatin1String("activate"))
        box.OnPopupItemActivated(argument);
    else if (action == QLatin1String("remove"))
        box.removeItem(argument);
    else if (action == QLatin1String("setIndex"))
        box.setCurrentIndex(argument);
    else if (action == QLatin1String("setText"))
        box.setCurrentText(QString(QChar(u'A' + argument)));
    else if (action == QLatin1String("clear"))
        box.clear();
    else
        box.OnPopupItemClearClicked(argument);

    QCOMPARE(*log, expected);
    QCOMPARE(box.currentIndex(), index);
    if (action == QLatin1String("rowClear"))
        QCOMPARE(box.count(), rowsBefore); // the owner decides about the removal
}

// An empty list adds nothing and sends nothing. The first real item becomes current and sends one
// index and one text signal; items added later leave the selection alone.
void tst_KiteComboBox::addingSelectsFirst()
{
    KiteComboBox box;
    QStringList *log = recordSignals(box);
    box.addItems({});
    QVERIFY(log->isEmpty());
    box.addItem(QStringLiteral("A"));
    box.addItem(QStringLiteral("B"));
    box.addItems({QStringLiteral("C"), QStringLiteral("D")});
    QCOMPARE(*log, (QStringList{"index:0", "text:A"}));
    QCOMPARE(box.Items(), (QList<QString>{"A", "B", "C", "D"}));
}

void tst_KiteComboBox::slotRebuildsTheItems_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    // The owner answers the first index change by filling the box anew; the text that follows
    // still names the row that was chosen, not whatever now sits at its place.
    QTest::newRow("choose a row")
        << "activate"
        << QStringList{"index:2", "index:-1", "text:", "index:0", "text:X", "text:C", "activated:2"};
    // Trace: adding A sends index:0, the slot clears the box (index:-1, empty text) and fills it
    // with X, Y, Z (index:0, text:X). Only then does the outer addItem go on and send its own
    // text:A.
    QTest::newRow("first row added")
        << "add" << QStringList{"index:0", "index:-1", "text:", "index:0", "text:X", "text:A"};
}

void tst_KiteComboBox::slotRebuildsTheItems()
{
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    KiteComboBox box;
    if (action == QLatin1String("activate")) {
        box.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        box.setCurrentIndex(1);
    }
    // The recorder has to be connected before the slot below. Slots run in the order of
    // connection, so the outer index is logged before the signals that the rebuild sends from
    // inside the same emission.
    QStringList *log = recordSignals(box);
    bool rebuilt = false;
    connect(&box, &KiteComboBox::currentIndexChanged, &box, [&box, &rebuilt] {
        // The rebuild changes the index itself and calls this slot again from within. exchange
        // sets the flag before the rebuild and returns its old value, so the nested calls leave at
        // once instead of recursing without end.
        if (std::exchange(rebuilt, true))
            return;
        box.clear();
        box.addItems({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")});
    });

    if (action == QLatin1String("activate"))
        box.OnPopupItemActivated(2);
    else
        box.addItem(QStringLiteral("A"));

    QCOMPARE(*log, expected);
    QCOMPARE(box.Items(), (QList<QString>{"X", "Y", "Z"}));
}

// One notch moves the list by one row and its gap, 30 + 2 = 32 px.
void tst_KiteComboBox::popupScroll_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("offset");
    QTest::newRow("one notch down") << QList<int>{-120} << 32;
    QTest::newRow("down and up again") << QList<int>{-120, 120} << 0;
    QTest::newRow("two notches in one event") << QList<int>{-240} << 64;
    // Deltas below a notch are not added up: if they were, the two -60 would make a full notch and
    // leave the list at 32.
    QTest::newRow("half notches scroll nothing") << QList<int>{-60, -60, 60} << 0;
    QTest::newRow("never above the top") << QList<int>{120} << 0;
    // Six notches would be 192 px; the offset stops at 154.
    QTest::newRow("never past the end") << QList<int>{-120, -120, -120, -120, -120, -120} << 154;
    // Five notches would be 160 and are held at 154, so one notch back gives 154 - 32 = 122. The
    // part cut off at the end is not remembered.
    QTest::newRow("back from the end") << QList<int>{-120, -120, -120, -120, -120, 120} << 122;
}

void tst_KiteComboBox::popupScroll()
{
    QFETCH(QList<int>, deltas);
    QFETCH(int, offset);
    QWidget top;
    auto *box = new KiteComboBox(&top);
    makeScrollingBox(*box);
    // With the first row current the list opens at offset 0, so the wheel alone accounts for the
    // offset checked below.
    box->setCurrentIndex(0);
    KiteComboBoxPopup *popup = showAndOpen(top, *box);
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->ContentHeight(), 254);
    QCOMPARE(popup->height(), 100);
    QVERIFY(popup->Scrolls());
    for (int delta : std::as_const(deltas))
        wheel(popup, delta);
    QCOMPARE(popup->ScrollOffset(), offset);
    // Each opening starts from the top again.
    box->HidePopup();
    // Read while the list is hidden: the offset is already reset by hiding, not just by the next
    // opening.
    QCOMPARE(popup->ScrollOffset(), 0);
}

// Row 2 spans 64 to 93 and fits into the 100 px, so the list stays at the top. Row 3 spans 96 to
// 125 and doesn't fit, so the list moves to its upper edge. For row 7 that edge would be 224,
// which is held at 154.
void tst_KiteComboBox::openingShowsCurrentRow_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("offset");
    QTest::newRow("first row") << 0 << 0;
    QTest::newRow("visible row keeps the top") << 2 << 0;
    QTest::newRow("row below the fold") << 3 << 96;
    QTest::newRow("last row") << 7 << 154;
}

void tst_KiteComboBox::openingShowsCurrentRow()
{
    QFETCH(int, current);
    QFETCH(int, offset);
    QWidget top;
    auto *box = new KiteComboBox(&top);
    makeScrollingBox(*box);
    box->setCurrentIndex(current);
    KiteComboBoxPopup *popup = showAndOpen(top, *box);
    QVERIFY(popup);
    QCOMPARE(popup->ScrollOffset(), offset);
    const QRect row = popup->RowRect(current);
    // RowRect is relative to the popup, with the scroll offset taken off: row 7 lies at 224 - 154
    // = 70. QRect::bottom() is top + height - 1, here 99, hence the comparison with less than.
    QVERIFY(row.top() >= 0 && row.bottom() < popup->height());
}

void tst_KiteComboBox::scrollIndicator()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    makeScrollingBox(*box);
    box->SetPopupBorderRadius(BorderRadiusParams{0, 8, 6, 0});
    KiteComboBoxPopup *popup = showAndOpen(top, *box);
    QVERIFY(popup);
    // The indicator is 4 px wide and ends 2 px from the right edge. At offset 0 its top sits at 8,
    // the start of the track.
    QCOMPARE(popup->ScrollIndicatorRect(), QRect(popup->width() - 6, 8, 4, 16));
    // Six notches go past the end, so the list rests at 154. The track is 100 - 8 - 6 = 86 px
    // long, which leaves 86 - 16 = 70 px of travel for the 16 px indicator.
    for (int i = 0; i < 6; ++i)
        wheel(popup, -120);
    // The track runs from below the top-right radius to above the bottom-right one.
    QCOMPARE(popup->ScrollIndicatorRect(), QRect(popup->width() - 6, 8 + 70, 4, 16));
    wheel(popup, 120); // 122 of 154: 70 * 122 / 154 = 55.45
    QCOMPARE(popup->ScrollIndicatorRect().top(), 8 + 55);
    // Setting the maximum to 0 acts on the open list at once and takes the indicator away.
    box->SetPopupMaxHeight(0);
    QVERIFY(!popup->ScrollIndicatorRect().isValid());
}

void tst_KiteComboBox::pressOnIndicatorStrip()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    makeScrollingBox(*box);
    // Row 1 is visible without scrolling, so the rows keep their unscrolled places. It also
    // differs from row 2, which is pressed later, so that press sends index and text as well as
    // activated.
    box->setCurrentIndex(1);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    QStringList *log = recordSignals(*box);
    box->ShowPopup();
    KiteComboBoxPopup *popup = box->GetPopup();
    // x = width - 3 is the last pixel column of the indicator, and y = 10 is over the first row.
    // The press must neither choose that row nor close the list.
    press(popup, QPoint(popup->width() - 3, 10));
    QVERIFY(popup->isVisible());
    QVERIFY(log->isEmpty());
    // A press on a row chooses it and closes the list.
    press(popup, QPoint(20, 2 * 32 + 10));
    QVERIFY(!popup->isVisible());
    QVERIFY(!box->IsPopupShown());
    QCOMPARE(*log, (QStringList{"index:2", "text:Row 2", "activated:2"}));
}

void tst_KiteComboBox::rowClearAsksOwner()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    box->addItems({QStringLiteral("alice"), QStringLiteral("bob")});
    box->SetItemFixedHeight(30);
    box->SetItemClearButtonVisible(true);
    box->resize(200, 30);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    QStringList *log = recordSignals(*box);
    box->ShowPopup();
    KiteComboBoxPopup *popup = box->GetPopup();
    const QRect clear = popup->RowClearRect(1);
    // Row 1 starts at 30 + 2 = 32, the 2 being the spacing a box has by default. The 20 px button
    // is centred in the 30 px row, (30 - 20) / 2 = 5, and ends 8 px before the right edge.
    QCOMPARE(clear, QRect(popup->width() - 20 - 8, 32 + 5, 20, 20));
    // The area that reacts is 4 px larger than the drawn button, so this corner still counts as a
    // hit.
    press(popup, QPoint(clear.left() - 4, clear.top() - 4));
    QCOMPARE(*log, (QStringList{"removeRequested:1"}));
    QVERIFY(!popup->isVisible());
    // The box closes the list and passes on the request, but keeps row and selection; removing the
    // row is up to whoever handles the signal.
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->count(), 2);

    // Just outside the grown area the press chooses the row instead.
    log->clear();
    box->ShowPopup();
    press(popup, QPoint(clear.left() - 5, clear.top() + 2));
    QCOMPARE(*log, (QStringList{"index:1", "text:bob", "activated:1"}));
}

void tst_KiteComboBox::popupWidth()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    box->resize(150, 30);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // The popup can be fetched before the first opening, and the same object is used for each
    // opening after that.
    KiteComboBoxPopup *popup = box->GetPopup();
    box->ShowPopup();
    QCOMPARE(popup->width(), 150);
    box->HidePopup();
    // The width is the largest of the box width, the minimum width and what the rows need. Here
    // the minimum of 180 beats the box's 150.
    box->SetPopupMinWidth(180);
    box->ShowPopup();
    QCOMPARE(popup->width(), 180);
    box->HidePopup();

    const QString wide = QStringLiteral("A rather long account name for a narrow list");
    box->addItem(wide);
    box->SetPopupPadding(QMargins(4, 2, 6, 2));
    box->SetItemPadding(QMargins(10, 0, 12, 0));
    box->SetItemClearButtonVisible(true);
    box->ShowPopup();
    // Measured with the font the rows are drawn in, so the expected width follows whatever font is
    // in effect instead of a fixed number.
    const int advance = QFontMetrics(box->ItemDrawFont()).horizontalAdvance(wide);
    QCOMPARE(popup->width(), std::max(180, advance + 4 + 6 + 10 + 12 + 20 + 16));
    // The popup opens below the box, at its margin and offset.
    box->HidePopup();
    box->SetPopupMarginTop(4);
    box->SetPopupXOffset(-3);
    box->ShowPopup();
    // The popup is a window of its own, so its pos() is in global coordinates and the box's corner
    // has to be mapped. The 30 is the box height.
    QCOMPARE(popup->pos(), box->mapToGlobal(QPoint(-3, 30 + 4)));
}

void tst_KiteComboBox::emptyBoxNeverOpens()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    box->SetDownArrowImage(kArrow);
    box->SetDownArrowSize(QSize(12, 12));
    box->resize(150, 30);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // mouseClick sends both press and release, so the box sees a whole click and still opens
    // nothing while it has no items.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->GetPopup()->isVisible());
    QVERIFY(!box->IsPopupShown());
    // The 12 px arrow set above adds nothing to the width, since an empty box shows no arrow. What
    // remains is the width of eight "X".
    QCOMPARE(box->sizeHint().width(),
             QFontMetrics(box->font()).horizontalAdvance(QStringLiteral("XXXXXXXX")));
    // With items the click toggles the list.
    box->addItem(QStringLiteral("a"));
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->GetPopup()->isVisible());
    QVERIFY(box->IsPopupShown());
}

void tst_KiteComboBox::languageChangeKeepsRows()
{
    KiteComboBox box;
    box.addItem(QStringLiteral("Start"), true);
    box.addItem(QStringLiteral("Custom server"), false);
    box.addItems({QStringLiteral("Exit"), QStringLiteral("Start")}, true);
    // The second argument says whether the row follows the language. This "Exit" does have an
    // entry in the table, but stays as it is because of the false.
    box.addItem(QStringLiteral("Exit"), false);
    QCOMPARE(box.Items(), (QList<QString>{"Start", "Custom server", "Exit", "Start", "Exit"}));
    // Removing a translated row from the middle checks that the remaining rows keep their own
    // setting: the list becomes Start (translated), Custom server, Start (translated), Exit
    // (fixed).
    box.removeItem(2);
    box.setCurrentIndex(1);
    QStringList *log = recordSignals(box);

    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    // QTRY_COMPARE keeps the event loop running until the texts match, so the rows may be updated
    // after setCurrentLanguage has returned.
    QTRY_COMPARE(box.Items(), (QList<QString>{"开始", "Custom server", "开始", "Exit"}));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    QTRY_COMPARE(box.Items(), (QList<QString>{"Start", "Custom server", "Start", "Exit"}));
    QCOMPARE(box.currentIndex(), 1);
    // Exchanging the texts must not look like a choice by the user: neither index nor text is
    // signalled, and the current row has the same text in both languages.
    QVERIFY(log->isEmpty());
}

// An empty "typed" leaves the edit alone, so it shows the current row 1, "Exit", and follows the
// language. A typed text is kept as it is. "Start" equals row 0, but that is not the current row,
// so it counts as typed and is not translated.
void tst_KiteComboBox::editableFollowsLanguage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("edit shows the current row") << QString() << "退出" << "Exit";
    QTest::newRow("edit holds a typed text") << "my own" << "my own" << "my own";
    QTest::newRow("typed text equal to another row") << "Start" << "Start" << "Start";
}

void tst_KiteComboBox::editableFollowsLanguage()
{
    QFETCH(QString, typed);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    KiteComboBox box;
    box.setEditable(true);
    box.addItems({QStringLiteral("Start"), QStringLiteral("Exit")}, true);
    box.setCurrentIndex(1);
    QCOMPARE(box.currentText(), QStringLiteral("Exit"));
    if (!typed.isEmpty())
        box.setCurrentText(typed);

    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    // The row text is awaited first; once it has changed, the text in the edit is expected to be
    // right without further waiting.
    QTRY_COMPARE(box.itemText(1), QStringLiteral("退出"));
    QCOMPARE(box.currentText(), chinese);
    QCOMPARE(box.currentIndex(), 1);
    TranslationManager::instance()->setCurrentLanguage(en_US);
    QTRY_COMPARE(box.itemText(1), QStringLiteral("Exit"));
    QCOMPARE(box.currentText(), english);
}

// An empty "hover" means that no hover colour is set. A state without its own colour takes the
// normal one, and a hover colour affects no other state.
void tst_KiteComboBox::boxColours_data()
{
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("expected");

    const QColor red(255, 0, 0);
    const QColor none(0, 0, 0, 0);
    QTest::newRow("normal") << "#FF0000" << "" << "normal" << red;
    QTest::newRow("hover falls back to normal") << "#FF0000" << "" << "hover" << red;
    QTest::newRow("pressed falls back to normal") << "#FF0000" << "" << "pressed" << red;
    QTest::newRow("disabled falls back to normal") << "#FF0000" << "" << "disabled" << red;
    QTest::newRow("hover entry") << "#FF0000" << "#0000FF" << "hover" << QColor(0, 0, 255);
    QTest::newRow("hover entry leaves normal") << "#FF0000" << "#0000FF" << "normal" << red;
    QTest::newRow("hover entry leaves pressed") << "#FF0000" << "#0000FF" << "pressed" << red;
    QTest::newRow("transparent") << "transparent" << "" << "normal" << none;
    // The fraction is scaled to 255: 0.5 * 255 = 127.5, rounded to 128. The test allows for a
    // difference of 1.
    QTest::newRow("rgba fraction") << "rgba(255, 0, 0, 0.5)" << "" << "normal" << QColor(255, 0, 0, 128);
    QTest::newRow("rgb form") << "rgb(0,255,0)" << "" << "normal" << QColor(0, 255, 0);
    QTest::newRow("rgba with three items is invalid, painted black")
        << "rgba(255,0,0)" << "" << "normal" << QColor(0, 0, 0);
}

void tst_KiteComboBox::boxColours()
{
    QFETCH(QString, normal);
    QFETCH(QString, hover);
    QFETCH(QString, state);
    QFETCH(QColor, expected);

    QWidget top;
    auto *box = new KiteComboBox(&top);
    box->resize(120, 30);
    box->SetBackgroundColorParams(normal);
    if (!hover.isEmpty())
        box->SetBackgroundColorParams(KiteComboBox::Hover, hover);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // Wherever the platform's pointer is, the box starts without hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box, &leave);
    if (state == QLatin1String("hover")) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(box, &enter);
    } else if (state == QLatin1String("pressed")) {
        // No release follows, so the box is still pressed when it is painted.
        press(box, QPoint(5, 5));
    } else if (state == QLatin1String("disabled")) {
        box->setEnabled(false);
    }
    // The middle of the 120 x 30 box, away from border and corners. The box has no items, so no
    // text covers the background there.
    const QColor actual = paintOf(*box).pixelColor(60, 15);
    // Painting half-transparent colours rounds the channels, hence the small tolerance. With an
    // expected alpha of 0 the colour channels mean nothing and are not compared.
    QVERIFY2(qAbs(actual.alpha() - expected.alpha()) <= 1
                 && (expected.alpha() == 0
                     || (qAbs(actual.red() - expected.red()) <= 2
                         && qAbs(actual.green() - expected.green()) <= 2
                         && qAbs(actual.blue() - expected.blue()) <= 2)),
             qPrintable(actual.name(QColor::HexArgb)));
}

void tst_KiteComboBox::hoveredRowWinsOverSelected()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    box->setCurrentIndex(1);
    box->SetItemFixedHeight(30);
    box->SetItemBackgroundColorParams(QStringLiteral("#101010"));
    box->SetItemBackgroundColorParams(KiteComboBox::Selected, QStringLiteral("#00FF00"));
    box->SetItemBackgroundColorParams(KiteComboBox::Hover, QStringLiteral("#0000FF"));
    box->resize(120, 30);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    box->ShowPopup();
    KiteComboBoxPopup *popup = box->GetPopup();
    QImage image = paintOf(*popup);
    // y = 15 is the middle of row 0; y = 47 is the middle of row 1, which starts at 32.
    QCOMPARE(image.pixelColor(60, 15), QColor(0x10, 0x10, 0x10));
    QCOMPARE(image.pixelColor(60, 47), QColor(0, 255, 0));
    // Row 1 is now both selected and hovered, so its colour shows which of the two wins.
    move(popup, QPoint(60, 47));
    QCOMPARE(popup->HoveredRow(), 1);
    image = paintOf(*popup);
    QCOMPARE(image.pixelColor(60, 47), QColor(0, 0, 255));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(popup, &leave);
    QCOMPARE(popup->HoveredRow(), -1);
}

void tst_KiteComboBox::editableClearButton()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    // A second widget that can take the focus away from the box's edit.
    auto *other = new QLineEdit(&top);
    other->move(0, 60);
    box->addItems({QStringLiteral("alpha"), QStringLiteral("beta")});
    box->setCurrentIndex(1);
    box->SetDownArrowImage(kArrow);
    box->SetDownArrowSize(QSize(12, 12));
    box->SetClearButtonVisible(true);
    box->resize(160, 30);
    QStringList *log = recordSignals(*box);
    // Turning editable on copies the current text into the edit. That sends the text once, but no
    // index, since the selection does not change.
    box->setEditable(true);
    QCOMPARE(*log, (QStringList{"text:beta"}));
    QCOMPARE(box->lineEdit()->text(), QStringLiteral("beta"));
    top.resize(200, 100);
    top.show();
    top.activateWindow();
    // Only a widget in the active window can have the keyboard focus, so being exposed is not
    // enough here.
    QVERIFY(QTest::qWaitForWindowActive(&top));

    KiteIconButton *clear = box->GetClearButton();
    // The clear button shows only while the edit has the focus, the box is enabled and there is
    // text. The steps below take away one of these conditions at a time.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QVERIFY(!clear->isVisible());
    box->lineEdit()->setFocus();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    QVERIFY(clear->isVisible());
    box->setEnabled(false);
    QVERIFY(!clear->isVisible());
    box->setEnabled(true);
    // Qt takes the focus from a widget that gets disabled and does not give it back on enabling,
    // so it is set again.
    box->lineEdit()->setFocus();
    QTRY_VERIFY(clear->isVisible());

    log->clear();
    clear->click();
    // The text is already empty when clearButtonClicked arrives, so a handler sees the cleared
    // edit. The selected row stays as it was.
    QCOMPARE(*log, (QStringList{"text:", "clearButton"}));
    QVERIFY(box->lineEdit()->text().isEmpty());
    QCOMPARE(box->currentIndex(), 1);
    QVERIFY(!clear->isVisible());
}

void tst_KiteComboBox::emptySizeHint()
{
    KiteComboBox box;
    box.SetFontSize(14);
    box.SetPadding(QMargins(10, 4, 6, 4));
    box.SetBorderWidth(2);
    box.SetDownArrowSize(QSize(12, 12)); // no arrow is shown without items
    // The numbers below hold for this font only. Checking the family first makes a missing font
    // show up as such and not as a wrong size.
    QCOMPARE(box.font().family(), QStringLiteral("Roboto"));
    // Roboto Regular at 14 px, read off the font file: "X" advances 1284 of 2048 units, so
    // eight of them take 70 px; a line is round(2146 / 2048 * 14) + round(555 / 2048 * 14)
    // = 15 + 4 px (Windows ascent and descent). Padding 10 + 6 and 4 + 4; the border of 2 on
    // each side widens the box only.
    QCOMPARE(box.sizeHint(), QSize(70 + 10 + 6 + 4, 19 + 4 + 4));
}

void tst_KiteComboBox::destroyedWithOpenPopup()
{
    QWidget top;
    KiteComboBox *box = twoItemBox(top);
    QVERIFY(showAndOpen(top, *box));
    QVERIFY(box->GetPopup()->isVisible());
    // Deleting the box takes it out of top's children, so top does not delete it a second time.
    delete box;
    // The open list has to go with its box; otherwise the application would still have an active
    // popup without an owner.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void tst_KiteComboBox::releaseWithoutPressKeepsListClosed()
{
    QWidget top;
    KiteComboBox *box = twoItemBox(top);
    QVERIFY(showAndOpen(top, *box));
    // The press over the box closes the list; its release must not open it again.
    press(box->GetPopup(), box->GetPopup()->mapFromGlobal(box->mapToGlobal(QPoint(20, 15))));
    // The point pressed is inside the box but outside the list, which opens below it. An open
    // popup receives such presses too, with coordinates beyond its own area.
    QVERIFY(!box->GetPopup()->isVisible());
    // This is the second half of the same click, and it reaches the box without a press before it.
    // The click in emptyBoxNeverOpens, by contrast, brings both and opens the list.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 15), box->mapToGlobal(QPointF(20, 15)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    QVERIFY(!box->GetPopup()->isVisible());
    QVERIFY(!box->IsPopupShown());
}

void tst_KiteComboBox::editableClickFocusesOrToggles()
{
    QWidget top;
    auto *box = new KiteComboBox(&top);
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    box->SetDownArrowImage(kArrow);
    box->SetDownArrowSize(QSize(12, 12));
    box->SetDropDownPaddingRight(8);
    box->SetPadding(QMargins(10, 0, 4, 0));
    box->setEditable(true);
    box->resize(160, 30);
    top.show();
    top.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&top));
    // Without the focus to begin with, finding it in the edit later proves that the click put it
    // there.
    box->clearFocus();

    // Left of the arrow area (which starts at 160 - 12 - 8 - 4 = 136) the edit takes the focus.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(135, 15));
    // The click is sent to the box itself, not to the edit inside it, so it is the box that hands
    // the focus on.
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    QVERIFY(!box->GetPopup()->isVisible());
    // One pixel further right is the first column of the arrow area, where a click opens the list.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(136, 15));
    QVERIFY(box->GetPopup()->isVisible());
    box->HidePopup();
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_KiteComboBox)
#include "tst_kitecombobox.moc"

// The list view: its prepared defaults, the height that follows its rows, and the overlay bar
// that mirrors the hidden native bar and can be switched off and on.
#include "KiteListView.h"
#include "KiteListViewItemDelegate.h"
#include "KiteScrollBar.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

using namespace kite_components;

namespace {

// The text goes into the delegate's TextRole, not the display role; appendRow() gives the item to
// the model.
void fill(QStandardItemModel &model, int rows)
{
    for (int i = 0; i < rows; ++i) {
        auto *item = new QStandardItem;
        item->setData(QStringLiteral("Row %1").arg(i), KiteListViewItemDelegate::TextRole);
        model.appendRow(item);
    }
}

// A view of rows 50 px high painted by the delegate.
struct ViewFixture
{
    // Members are destroyed in reverse order, so the view goes before the delegate and model it
    // points to but does not own.
    QStandardItemModel model;
    KiteListViewItemDelegate delegate;
    KiteListView view;

    explicit ViewFixture(int rows)
    {
        fill(model, rows);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        delegate.SetView(&view);
    }
};

// Shows the fixture's view at 240 x 200; its overlay bar, or null when the view was never
// exposed.
KiteScrollBar *showWithOverlayBar(ViewFixture &f)
{
    // Ten rows of 50 overflow the height of 200, so callers using ten rows get a view that can
    // scroll. The returned bar belongs to the view and must not outlive the fixture.
    f.view.resize(240, 200);
    f.view.show();
    if (!QTest::qWaitForWindowExposed(&f.view))
        return nullptr;
    return f.view.findChild<KiteScrollBar *>();
}

} // namespace

class tst_KiteListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void preparedDefaults();
    void heightFollowsRows();
    void overlayBarMirrorsNativeBar();
    void overlayBarSwitchesOffAndOn();
};

void tst_KiteListView::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteListView::preparedDefaults()
{
    KiteListView view;
    QCOMPARE(view.frameShape(), QFrame::NoFrame);
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QVERIFY(view.hasMouseTracking());
    // The search matches by type, so plain native QScrollBars do not count: there must be exactly
    // one overlay bar, and it must be tied to the vertical native bar.
    const QList<KiteScrollBar *> bars = view.findChildren<KiteScrollBar *>();
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars.at(0)->orientation(), Qt::Vertical);
    QCOMPARE(bars.at(0)->GetOriginalScrollBar(), view.verticalScrollBar());
}

void tst_KiteListView::heightFollowsRows()
{
    // Three rows of 50 need 150, while the view is only 60 high, so the hint checked below cannot
    // simply echo the current height.
    ViewFixture f(3);
    f.view.resize(240, 60);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // Kept from before the switch, to show that turning the adaptive height off brings back the
    // same hint.
    const QSize plain = f.view.sizeHint();
    f.view.SetHeightAdaptive(true);
    QCOMPARE(f.view.sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
    QTRY_COMPARE_WITH_TIMEOUT(f.view.sizeHint().height(), 150, 10000);
    QCOMPARE(f.view.minimumSizeHint().height(), 150);
    f.view.SetHeightAdaptive(false);
    QCOMPARE(f.view.sizeAdjustPolicy(), QAbstractScrollArea::AdjustIgnored);
    QCOMPARE(f.view.sizeHint(), plain);
}

void tst_KiteListView::overlayBarMirrorsNativeBar()
{
    ViewFixture f(10);
    KiteScrollBar *bar = showWithOverlayBar(f);
    QVERIFY(bar);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 10000);
    QVERIFY(!f.view.verticalScrollBar()->isVisible());
    // The content is 500 high and the viewport 200, which leaves 300 to scroll; at a height of 300
    // only 200 remains.
    QCOMPARE(bar->maximum(), 10 * 50 - 200);
    QCOMPARE(bar->pageStep(), f.view.verticalScrollBar()->pageStep());
    f.view.resize(240, 300); // a new page step with the new range
    QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), 10 * 50 - 300, 10000);
    QCOMPARE(bar->pageStep(), f.view.verticalScrollBar()->pageStep());
    // Both directions are tested: the native bar moves the overlay, then the overlay moves the
    // native bar. Each check follows at once, with no event loop in between.
    f.view.verticalScrollBar()->setValue(120);
    QCOMPARE(bar->value(), 120);
    bar->setValue(40); // dragging the overlay scrolls the rows
    QCOMPARE(f.view.verticalScrollBar()->value(), 40);
    // With the rows scrolled by 40, viewport y 5 is content y 45, still in row 0, and y 15 is
    // content y 55, in row 1. Row 1 starts at 50 - 40 = 10.
    QCOMPARE(f.view.indexAt(QPoint(10, 5)).row(), 0);
    QCOMPARE(f.view.indexAt(QPoint(10, 15)).row(), 1);
    QCOMPARE(f.view.visualRect(f.model.index(1, 0)).top(), 10);
}

void tst_KiteListView::overlayBarSwitchesOffAndOn()
{
    ViewFixture f(10);
    KiteScrollBar *bar = showWithOverlayBar(f);
    QVERIFY(bar);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 10000);
    f.view.SetOverlayScrollBarEnabled(false);
    QVERIFY(!bar->isVisible());
    // Switching off also unties the overlay from the native bar, so the native move to 90 below
    // must not reach it.
    QCOMPARE(bar->GetOriginalScrollBar(), nullptr);
    f.view.verticalScrollBar()->setValue(90);
    QVERIFY(bar->value() != 90);
    f.view.SetOverlayScrollBarEnabled(true);
    QVERIFY(bar->isVisible());
    // Switching on again has to copy the current native value immediately, since no further scroll
    // follows that could bring it over.
    QCOMPARE(bar->value(), 90);
}

QTEST_MAIN(tst_KiteListView)
#include "tst_kitelistview.moc"

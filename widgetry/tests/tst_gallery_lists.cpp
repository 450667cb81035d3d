// Renders the list widget and the list view with its row delegate offscreen, checks a few
// pixels of each against the colours they were given, and writes the pictures to
// VELDMARK_GALLERY_DIR.
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteListView.h"
#include "KiteListViewItemDelegate.h"
#include "KiteListWidget.h"
#include "KiteScrollBar.h"
#include "KiteStyleManager.h"
#include "GalleryShots.h"

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

using namespace kite_components;
using namespace gallery;
using Delegate = KiteListViewItemDelegate;

namespace {

// A round coloured dot standing in for a game or folder icon.
QImage dot(const QColor &colour)
{
    // Larger than the 32 and 18 px the list view test expects its icons to take. The dot is one
    // flat colour up to its edge, so a sample from the middle of the icon gives that colour at
    // either size.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(image.rect());
    return image;
}

// Shared by both list widget tests. The border, margins, row height and spacing set here are the
// numbers behind the sample points in listWidget, so a change to any of them moves those points.
void styleList(KiteListWidget &list)
{
    list.SetBackgroundColorParams(QStringLiteral("#1E1E1E"));
    list.SetBorderColorParams(QStringLiteral("#3A3A3A"));
    list.SetBorderWidth(1);
    list.SetBorderRadius(8);
    // The first row starts 6 px down, and with 36 px rows and 4 px gaps each following row starts
    // 40 px lower.
    list.SetContentsMargins(QMargins(6, 6, 6, 6));
    list.SetItemSpacing(4);
    list.SetItemHeight(36);
    list.SetItemPadding(QMargins(12, 0, 12, 0));
    list.SetFontSize(14);
    list.SetItemBorderRadius(4);
    list.SetItemBackgroundColorParams(KiteListWidget::Normal, QStringLiteral("#262626"));
    list.SetItemBackgroundColorParams(KiteListWidget::Selected, QStringLiteral("#E8BF68"));
    list.SetItemBackground(KiteListWidget::Hover, QStringLiteral("#333333"));
    list.SetItemTextColorParams(KiteListWidget::Normal, QStringLiteral("#BBBBBB"));
    list.SetItemTextColorParams(KiteListWidget::Selected, QStringLiteral("#1E1E1E"));
    list.SetScrollBarWidth(4);
    list.SetScrollBarHandleColorParams(QStringLiteral("#E8BF68"));
}

} // namespace

// The tests share the style manager's language and nothing else; each builds its own widgets on
// the stack and takes its own picture.
class tst_GalleryLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listWidget();
    void listWidgetScrolling();
    void listView();
};

// QTest calls this once before the other slots, so the language is fixed before the first widget
// exists.
void tst_GalleryLists::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// Shows one row selected, one hovered and two plain, then samples a point in each of the areas
// that should differ in colour: rows, list background, border and the board behind the corner.
void tst_GalleryLists::listWidget()
{
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#101010"));
    board.resize(260, 220);
    auto *list = new KiteListWidget(&board);
    styleList(*list);
    // The scroll area fills the list's rectangle; the clip keeps the rounded corners.
    list->SetClipEnable(true);
    for (const char *text : {"Graphics", "Sound", "Controls", "Language"})
        list->addItem(QString::fromLatin1(text));
    list->setCurrentRow(1);
    // Leaves a band of 10 px of the 260 x 220 board on each side of the list. The same 10 is added
    // in the lambda that turns list coordinates into image pixels.
    list->setGeometry(10, 10, 240, 200);
    board.show();
    board.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&board));
    QList<KiteIconTextButton *> rows = list->findChildren<KiteIconTextButton *>();
    QCOMPARE(rows.size(), 4);
    // findChildren does not promise the order on screen. Sorted by y, the index is the row number,
    // which the hover loop relies on; the positions are valid because the window has been shown by
    // now.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    // Wherever the pointer of the offscreen screen happens to be, only the third row is hovered.
    for (int i = 0; i < rows.size(); ++i) {
        // Setting the attribute directly sends no enter or leave event, so each row is told to
        // update its paint parameters afterwards.
        rows.at(i)->setAttribute(Qt::WA_UnderMouse, i == 2);
        rows.at(i)->UpdatePaintParams();
    }
    const QImage image = shoot(board, QStringLiteral("list_widget"));
    const qreal dpr = board.devicePixelRatio();
    // Turns list coordinates into image pixels, as the picture is in device pixels. At a ratio of
    // 2 the point 200, 50 becomes 420, 120.
    const auto at = [&](int x, int y) { return QPoint(int((10 + x) * dpr), int((10 + y) * dpr)); };
    const auto colourAt = [&](int x, int y) { return image.pixelColor(at(x, y)); };
    // Rows 36 px high, 4 px apart, from y 6: row 0 at 6, 1 at 46, 2 at 86, 3 at 126.
    QVERIFY(near(colourAt(200, 10), QColor(0x26, 0x26, 0x26)));
    // The y values 10, 50 and 90 lie 4 px below the tops of rows 0, 1 and 2, and x 200 is far
    // enough right to miss the short texts.
    QVERIFY(near(colourAt(200, 50), QColor(0xE8, 0xBF, 0x68)));  // selected
    QVERIFY(near(colourAt(200, 90), QColor(0x33, 0x33, 0x33)));  // hovered
    // The last row ends at 126 + 36 = 162, so y 180 is below all rows and still inside the list.
    QVERIFY(near(colourAt(120, 180), QColor(0x1E, 0x1E, 0x1E))); // list background
    QVERIFY(near(colourAt(120, 0), QColor(0x3A, 0x3A, 0x3A)));   // border
    // With a radius of 8 the corner pixel is outside the curve, so the board's colour must show
    // through there.
    QVERIFY(near(colourAt(0, 0), QColor(0x10, 0x10, 0x10)));     // outside the rounded corner
    // Dark glyphs on the selected row, light ones on the others.
    QVERIFY(brightest(image, QRect(at(18, 50), at(90, 78))) < 255);
    // The sample starts at x 6 + 12 = 18, the list margin plus the item padding. The row's
    // background is a grey of 38 and its text one of 187, so a value above 150 has to come from
    // the text.
    QVERIFY(brightest(image, QRect(at(18, 10), at(90, 38))) > 150);
}

// Twelve rows need 12 * 36 + 11 * 4 = 476 px and the list is 200 high, so it has to scroll and
// show its bar.
void tst_GalleryLists::listWidgetScrolling()
{
    KiteListWidget list;
    styleList(list);
    for (int i = 1; i <= 12; ++i)
        list.addItem(QStringLiteral("Server %1").arg(i));
    list.resize(240, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    KiteScrollBar *bar = list.findChild<KiteScrollBar *>();
    QVERIFY(bar);
    // The bar need not be visible as soon as the window is exposed, so this polls for up to ten
    // seconds before the picture is taken.
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 10000);
    const QImage image = shoot(list, QStringLiteral("list_widget_scrolling"));
    const qreal dpr = list.devicePixelRatio();
    // HandleRect is in the bar's own coordinates: the centre is mapped to the list and then scaled
    // to the picture's device pixels.
    const QPoint handle = bar->mapTo(&list, bar->HandleRect().center()) * dpr;
    VERIFY_COLOUR(image, handle.x(), handle.y(), QColor(0xE8, 0xBF, 0x68));
    // The rows stop short of the bar.
    const QPoint beside = bar->mapTo(&list, QPoint(-3, bar->HandleRect().center().y())) * dpr;
    // Three pixels left of the bar the list's own #1E1E1E must show; a row reaching that far would
    // give #262626.
    VERIFY_COLOUR(image, beside.x(), beside.y(), QColor(0x1E, 0x1E, 0x1E));
}

// Builds four rows that differ in state: plain, selected, with a text too long for the row, and
// disabled. The sample points follow from the 48 px row height and the delegate's margins and icon
// sizes.
void tst_GalleryLists::listView()
{
    // Declared before the board, so it is destroyed after the view that reads from it.
    QStandardItemModel model;
    const QList<QPair<QString, QColor>> rows{
        {QStringLiteral("Veldmark (Steam library)"), QColor(0x5A, 0xB4, 0xFF)},
        {QStringLiteral("Veldmark (D:\\Games)"), QColor(0x71, 0xFF, 0x5A)},
        {QStringLiteral("A much longer folder name that does not fit into the row at all"),
         QColor(0xFF, 0x7A, 0x5A)},
        {QStringLiteral("Veldmark (unreadable drive)"), QColor(0x80, 0x80, 0x80)}};
    for (const auto &[text, colour] : rows) {
        auto *item = new QStandardItem;
        item->setData(true, Delegate::CheckboxRole);
        item->setData(dot(colour), Delegate::IconLeftRole);
        item->setData(text, Delegate::TextRole);
        item->setData(dot(QColor(0xAA, 0xAA, 0xAA)), Delegate::IconRightRole);
        item->setData(dot(QColor(0xE8, 0xBF, 0x68)), Delegate::IconRightSelectedRole);
        // Set on all four rows, but it matters for the disabled one, whose background is sampled
        // below.
        item->setData(true, Delegate::DisabledBackgroundRole);
        model.appendRow(item);
    }
    // Clears the one flag and keeps the rest, which makes the last row the disabled one.
    model.item(3)->setFlags(model.item(3)->flags() & ~Qt::ItemIsEnabled);

    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#101010"));
    auto *viewPtr = new KiteListView(&board);
    KiteListView &view = *viewPtr;
    view.setModel(&model);
    // The delegate is a local with the view as parent. Being declared after the board it is
    // destroyed first and takes itself off the view's list of children; otherwise the view would
    // try to delete an object on the stack.
    Delegate delegate(&view);
    Delegate::UiParams params;
    params.background_color_params_ = QStringLiteral("#202020");
    params.selected_background_color_params_ = QStringLiteral("#3A3220");
    params.hover_background_color_params_ = QStringLiteral("#2C2C2C");
    params.disabled_background_color_params_ = QStringLiteral("#141414");
    params.text_color_params_ = QStringLiteral("#DDDDDD");
    params.highlight_text_color_params_ = QStringLiteral("#E8BF68");
    params.disabled_text_color_params_ = QStringLiteral("#666666");
    params.font_size_ = 14;
    params.margin_left_ = 4;
    params.margin_right_ = 4;
    params.checkbox_size_ = QSize(18, 18);
    params.right_icon_size_ = QSize(18, 18);
    delegate.SetUIParams(params);
    delegate.SetRowHeight(48);
    delegate.SetView(&view);
    view.setItemDelegate(&delegate);
    view.setSpacing(0);
    view.SetHeightAdaptive(true);
    view.setCurrentIndex(model.index(1, 0));
    // Four rows of 48 px, so the view shows all of them without scrolling. The board adds 10 px on
    // each side, which makes 380 x 212.
    view.resize(360, 192);

    view.move(10, 10);
    board.resize(380, 212);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    // With the height adaptive the size hint must equal the height of all the rows together.
    QCOMPARE(view.sizeHint().height(), 4 * 48);
    const QImage image = shoot(board, QStringLiteral("list_view"));
    const qreal dpr = board.devicePixelRatio();
    // Takes view coordinates: adds the view's offset of 10 on the board and scales to device
    // pixels.
    const auto px = [&](int x, int y) { return image.pixelColor(int((10 + x) * dpr), int((10 + y) * dpr)); };
    QVERIFY(near(px(300, 24), QColor(0x20, 0x20, 0x20)));  // plain row, right of its text
    // Row 1 starts at 48, and 4 px further down is above the text line, so the sample meets plain
    // background.
    QVERIFY(near(px(300, 48 + 4), QColor(0x3A, 0x32, 0x20))); // selected row
    // Row 3 starts at 144. Being disabled, it must show #141414 and not the #202020 of a plain
    // row.
    QVERIFY(near(px(300, 3 * 48 + 4), QColor(0x14, 0x14, 0x14))); // disabled row asking for it
    // The left margin is 4 px, so x 2 lies outside the row's background.
    QVERIFY(near(px(2, 24), QColor(0x10, 0x10, 0x10)));    // the row margin shows the board
    // Left icons at x 4 + 8 + 18 + 8 = 38, 32 px wide; their colours in the middle.
    QVERIFY(near(px(54, 24), QColor(0x5A, 0xB4, 0xFF)));
    QVERIFY(near(px(54, 48 + 24), QColor(0x71, 0xFF, 0x5A)));
    // Right icon of the selected row takes its selected image.
    QVERIFY(near(px(360 - 4 - 8 - 9, 48 + 24), QColor(0xE8, 0xBF, 0x68), 12));
    // Counted from the right edge: margin 4, gap 8 and half of the 18 px icon give x 339, the
    // icon's middle. Row 0 is not selected, so it keeps the grey image from IconRightRole.
    QVERIFY(near(px(360 - 4 - 8 - 9, 24), QColor(0xAA, 0xAA, 0xAA), 12));
}

QTEST_MAIN(tst_GalleryLists)
#include "tst_gallery_lists.moc"

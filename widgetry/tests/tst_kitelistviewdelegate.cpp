// The list row delegate: where its blocks lie for each mix of roles (checked point by point
// through the hit test), which colours and images each row state paints, the clip to the
// view's rounded corners, and the two signals a real view makes it send.
#include "KiteListViewItemDelegate.h"
#include "KiteStyleManager.h"
#include "GalleryShots.h"

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace kite_components;
using Delegate = KiteListViewItemDelegate;

namespace {

// A single flat colour means that one pixel anywhere inside a painted icon tells which image the
// delegate chose. The 32 x 32 size equals that of the icon blocks in the layout table.
QImage solid(const QColor &colour)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// One row with the given roles in a model of its own.
struct RowFixture
{
    // The index refers to this model, so it is valid only while the fixture lives and the model
    // keeps its row.
    QStandardItemModel model;
    QModelIndex index;

    explicit RowFixture(const QMap<int, QVariant> &roles)
    {
        auto *item = new QStandardItem;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            item->setData(it.value(), it.key());
        model.appendRow(item);
        // Taken after the row is appended, because an empty model would return an invalid index.
        index = model.index(0, 0);
    }
};

// A 300 x 100 view with mouse tracking that shows the fixture's row through its own delegate.
struct TrackingView
{
    // The view owns neither the model nor the delegate. The row fixture passed in must outlive
    // this object, so tests declare it first.
    QListView view;
    Delegate delegate;

    explicit TrackingView(RowFixture &row)
    {
        // Without tracking, Qt delivers move events to a widget only while a button is held, and
        // the delegate would not see plain hovering.
        view.setMouseTracking(true);
        view.setModel(&row.model);
        delegate.SetView(&view);
        view.setItemDelegate(&delegate);
        view.resize(300, 100);
        view.show();
    }
};

// Sets only the rectangle and the state and leaves the other fields at their defaults, so the
// results of the direct calls do not depend on a real view's palette, font or widget.
QStyleOptionViewItem optionFor(const QRect &rect, QStyle::State state)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.state = state;
    return option;
}

// Paints one row straight through the delegate, with no view driving it. The row is placed at the
// origin and is 50 high whatever size is asked for; size sets the image and the row's width.
// Untouched pixels keep alpha 0.
QImage paintRow(Delegate &delegate, const QModelIndex &index, QStyle::State state,
                const QSize &size = QSize(300, 50))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    delegate.paint(&painter, optionFor(QRect(QPoint(0, 0), QSize(size.width(), 50)), state), index);
    // Ends painting before the image is handed out, as it must not leave with a painter still
    // active on it.
    painter.end();
    return image;
}

// Sends a pointer move through the delegate's event entry, as a view does.
void moveOver(Delegate &delegate, QAbstractItemModel *model, const QModelIndex &index,
              const QRect &rect, const QPoint &at)
{
    // The state given here belongs to the move alone. A test passes its own state to paintRow()
    // afterwards, so the remembered pointer position and the painted state can be varied
    // separately.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // editorEvent() is public in QAbstractItemDelegate, so calling through the base works whatever
    // access the subclass gives it, and virtual dispatch still reaches the delegate's own version.
    static_cast<QAbstractItemDelegate &>(delegate).editorEvent(
        &move, model, optionFor(rect, QStyle::State_Enabled | QStyle::State_MouseOver), index);
}

// Stops at the first match. Only fully opaque pixels count, and the small tolerance keeps out most
// antialiased edge pixels, whose colour is a blend with the background.
bool hasColour(const QImage &image, const QColor &colour, int tolerance = 8)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (gallery::near(image.pixelColor(x, y), colour, tolerance)
                && image.pixelColor(x, y).alpha() == 255)
                return true;
    return false;
}

const QStyle::State kEnabled = QStyle::State_Enabled;

} // namespace

// Functions ending in _data fill the table for the test of the same name, which then runs once per
// row and reads its columns with QFETCH.
class tst_KiteListViewDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void blockLayout_data();
    void blockLayout();
    void marginsInsetTheBackground();
    void hitTestUsesTheRowAskedAbout();
    void backgroundByState_data();
    void backgroundByState();
    void textColourByState_data();
    void textColourByState();
    void iconByState_data();
    void iconByState();
    void clipToViewCorners_data();
    void clipToViewCorners();
    void checkboxOnlyWhereAsked();
    void mouseMoveTellsWhetherTextFits_data();
    void mouseMoveTellsWhetherTextFits();
    void releaseReportsHoveredBlock();
    void sizeHintIsRowHeight();
};

void tst_KiteListViewDelegate::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteListViewDelegate::blockLayout_data()
{
    QTest::addColumn<bool>("checkbox");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("marginLeft");
    QTest::addColumn<int>("marginRight");
    // Expected blocks of a 300 x 50 row at y 100; a null rectangle for an absent block.
    QTest::addColumn<QRect>("checkRect");
    QTest::addColumn<QRect>("leftRect");
    QTest::addColumn<QRect>("textRect");
    QTest::addColumn<QRect>("rightRect");
    // A default QRect is null, which the test takes as "no such block" and skips.
    const QRect none;
    QTest::newRow("text only, padding to padding")
        << false << false << false << 0 << 0 << none << none
        << QRect(QPoint(8, 100), QPoint(291, 148)) << none;
    // The text starts at 8 + 20 + 8 = 36: padding, box, gap. Vertically the box is centred in the
    // 49 lines the text uses: (49 - 20) / 2 gives 14, hence y 114.
    QTest::newRow("checkbox")
        << true << false << false << 0 << 0 << QRect(8, 114, 20, 20) << none
        << QRect(QPoint(36, 100), QPoint(291, 148)) << none;
    // Here the text starts at 8 + 32 + 8 = 48, and the icon's top is (49 - 32) / 2, rounded down
    // to 8, below the row's top.
    QTest::newRow("left icon")
        << false << true << false << 0 << 0 << none << QRect(8, 108, 32, 32)
        << QRect(QPoint(48, 100), QPoint(291, 148)) << none;
    // The icon starts at 300 - 8 - 32 = 260 and the text's last column is 260 - 8 = 252.
    QTest::newRow("right icon")
        << false << false << true << 0 << 0 << none << none
        << QRect(QPoint(8, 100), QPoint(252, 148)) << QRect(260, 108, 32, 32);
    // The left parts add up: the icon at 8 + 20 + 8 = 36 and the text at 36 + 32 + 8 = 76.
    QTest::newRow("all blocks")
        << true << true << true << 0 << 0 << QRect(8, 114, 20, 20) << QRect(36, 108, 32, 32)
        << QRect(QPoint(76, 100), QPoint(252, 148)) << QRect(260, 108, 32, 32);
    // The left margin of 10 moves the left blocks from 8, 36 and 76 to 18, 46 and 86. The right
    // margin of 20 moves the text's end from 252 to 232 and the right icon from 260 to 240.
    QTest::newRow("all blocks inside margins")
        << true << true << true << 10 << 20 << QRect(18, 114, 20, 20) << QRect(46, 108, 32, 32)
        << QRect(QPoint(86, 100), QPoint(232, 148)) << QRect(240, 108, 32, 32);
}

void tst_KiteListViewDelegate::blockLayout()
{
    QFETCH(bool, checkbox);
    QFETCH(bool, left);
    QFETCH(bool, right);
    QFETCH(int, marginLeft);
    QFETCH(int, marginRight);
    QFETCH(QRect, checkRect);
    QFETCH(QRect, leftRect);
    QFETCH(QRect, textRect);
    QFETCH(QRect, rightRect);
    QMap<int, QVariant> roles{{Delegate::TextRole, QStringLiteral("Row")}};
    // A role is left out altogether when its block is unwanted, so these rows test a missing role
    // and not one set to false or to an empty image.
    if (checkbox)
        roles.insert(Delegate::CheckboxRole, true);
    if (left)
        roles.insert(Delegate::IconLeftRole, solid(Qt::red));
    if (right)
        roles.insert(Delegate::IconRightRole, solid(Qt::red));
    RowFixture row(roles);
    Delegate delegate;
    Delegate::UiParams params;
    params.margin_left_ = marginLeft;
    params.margin_right_ = marginRight;
    delegate.SetUIParams(params);
    // The row starts at y 100, as a scrolled or later row would, so block positions computed
    // without the row's own offset would fail.
    const QStyleOptionViewItem option = optionFor(QRect(0, 100, 300, 50), kEnabled);

    // GetBlockType() is asked without any earlier paint and without a view, so its answer has to
    // come from the option, the index and the UI parameters.
    const QList<QPair<QRect, ItemBlockType>> order{{checkRect, BlockCheckbox},
                                                   {leftRect, BlockIconLeft},
                                                   {textRect, BlockText},
                                                   {rightRect, BlockIconRight}};
    // Every point of the row and a band around it: the first block that holds it, else the row.
    for (int y = 96; y < 154; ++y) {
        // Four pixels are added on each side: x runs from -4 to 303 and y from 96 to 153. Points
        // outside the row are expected to give BlockItem too, the same as the row's padding.
        for (int x = -4; x < 304; ++x) {
            const QPoint p(x, y);
            ItemBlockType expected = BlockItem;
            for (const auto &[rect, block] : order) {
                if (!rect.isNull() && rect.contains(p)) {
                    expected = block;
                    break;
                }
            }
            const ItemBlockType actual = delegate.GetBlockType(p, option, row.index);
            // Fails only on a mismatch, so the message can name the exact point. QFAIL leaves the
            // function, so the first wrong point ends this data row.
            if (actual != expected)
                QFAIL(qPrintable(QStringLiteral("(%1,%2): block %3, expected %4")
                                     .arg(x).arg(y).arg(int(actual)).arg(int(expected))));
        }
    }
}

void tst_KiteListViewDelegate::marginsInsetTheBackground()
{
    RowFixture row({});
    Delegate delegate;
    Delegate::UiParams params;
    // Square corners keep the column checks below exact, with no curve at the ends.
    params.background_radius_ = 0;
    params.background_color_params_ = QStringLiteral("#FF0000");
    params.margin_left_ = 10;
    params.margin_right_ = 20;
    delegate.SetUIParams(params);
    const QImage image = paintRow(delegate, row.index, kEnabled);
    // The fill starts at column 10, the left margin, and ends at 300 - 20 - 1 = 279, so 9 and 280
    // are the nearest columns that must stay clear.
    QCOMPARE(image.pixelColor(9, 25).alpha(), 0);
    VERIFY_COLOUR(image, 10, 25, QColor(Qt::red));
    VERIFY_COLOUR(image, 279, 25, QColor(Qt::red));
    QCOMPARE(image.pixelColor(280, 25).alpha(), 0);
}

void tst_KiteListViewDelegate::hitTestUsesTheRowAskedAbout()
{
    QStandardItemModel model;
    auto *first = new QStandardItem;
    first->setData(solid(Qt::red), Delegate::IconLeftRole);
    auto *second = new QStandardItem;
    second->setData(QStringLiteral("Row"), Delegate::TextRole);
    model.appendRow(first);
    model.appendRow(second);
    Delegate delegate;
    // The second row is painted last; asking about the first must not read its blocks.
    paintRow(delegate, model.index(1, 0), kEnabled);
    const QStyleOptionViewItem option = optionFor(QRect(0, 0, 300, 50), kEnabled);
    // The same point gives different blocks: in the first row x 20 falls in the icon, columns 8 to
    // 39, while in the second, without an icon, the text already starts at 8.
    QCOMPARE(delegate.GetBlockType(QPoint(20, 25), option, model.index(0, 0)), BlockIconLeft);
    QCOMPARE(delegate.GetBlockType(QPoint(20, 25), option, model.index(1, 0)), BlockText);
}

void tst_KiteListViewDelegate::backgroundByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("askDisabledColour");
    QTest::addColumn<QString>("disabledColour");
    QTest::addColumn<QColor>("expected");
    const QColor normal(0x10, 0x20, 0x30), hover(0x20, 0x40, 0x60), selected(0x30, 0x60, 0x90);
    const QColor disabled(0x50, 0x50, 0x50);
    // A row is disabled when State_Enabled is missing: sel alone means disabled and selected, and
    // 0 means disabled and not selected.
    const int on = QStyle::State_Enabled, over = QStyle::State_MouseOver;
    const int sel = QStyle::State_Selected;
    QTest::newRow("normal") << on << false << "#505050" << normal;
    QTest::newRow("hovered") << (on | over) << false << "#505050" << hover;
    QTest::newRow("selected") << (on | sel) << false << "#505050" << selected;
    QTest::newRow("selected wins over hover") << (on | over | sel) << false << "#505050" << selected;
    // The disabled colour needs both a disabled row and its role set to true, and then it beats
    // even the selection. The rows below drop one condition at a time and expect the normal or the
    // selected colour.
    QTest::newRow("disabled, asks for its colour") << sel << true << "#505050" << disabled;
    QTest::newRow("disabled, role false") << 0 << false << "#505050" << normal;
    QTest::newRow("disabled, role false, selected") << sel << false << "#505050" << selected;
    QTest::newRow("enabled row asking for it") << on << true << "#505050" << normal;
    QTest::newRow("disabled colour not set") << 0 << true << "" << normal;
}

void tst_KiteListViewDelegate::backgroundByState()
{
    QFETCH(int, state);
    QFETCH(bool, askDisabledColour);
    QFETCH(QString, disabledColour);
    QFETCH(QColor, expected);
    RowFixture row({{Delegate::DisabledBackgroundRole, askDisabledColour}});
    Delegate delegate;
    Delegate::UiParams params;
    params.background_color_params_ = QStringLiteral("#102030");
    params.hover_background_color_params_ = QStringLiteral("#204060");
    params.selected_background_color_params_ = QStringLiteral("#306090");
    params.disabled_background_color_params_ = disabledColour;
    delegate.SetUIParams(params);
    const QImage image = paintRow(delegate, row.index, QStyle::State(state));
    // The row holds no text or icon, so its middle shows the background alone.
    VERIFY_COLOUR(image, 150, 25, expected);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // the rounded corner of radius 4
}

void tst_KiteListViewDelegate::textColourByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("pointerOnText");
    QTest::addColumn<QString>("textColour");
    QTest::addColumn<QColor>("expected");
    const int on = QStyle::State_Enabled, over = QStyle::State_MouseOver;
    const int sel = QStyle::State_Selected;
    const QColor red(Qt::red), green(Qt::green), blue(Qt::blue);
    QTest::newRow("normal") << on << false << "#FF0000" << red;
    QTest::newRow("no colour set is black") << on << false << "" << QColor(Qt::black);
    QTest::newRow("hovered row, pointer elsewhere") << (on | over) << false << "#FF0000" << red;
    // Being hovered is not enough for the highlight colour: the pointer has to be on the text
    // block itself. The row above has the same state with the pointer on the icon and stays red.
    QTest::newRow("pointer on the text") << (on | over) << true << "#FF0000" << green;
    QTest::newRow("selected") << (on | sel) << false << "#FF0000" << green;
    // Disabled comes first: it gives blue even when the row is selected, which would otherwise
    // give the highlight green.
    QTest::newRow("disabled") << 0 << false << "#FF0000" << blue;
    QTest::newRow("disabled and selected") << sel << false << "#FF0000" << blue;
}

void tst_KiteListViewDelegate::textColourByState()
{
    QFETCH(int, state);
    QFETCH(bool, pointerOnText);
    QFETCH(QString, textColour);
    QFETCH(QColor, expected);
    // The icon is white like the background, so any of the tested colours found in the image must
    // come from the text. It also gives the pointer a place in the row that is not text.
    RowFixture row({{Delegate::TextRole, QStringLiteral("WWWW")},
                    {Delegate::IconLeftRole, solid(Qt::white)}});
    QListView view; // the delegate tracks the pointer only for a live view
    Delegate delegate;
    delegate.SetView(&view);
    Delegate::UiParams params;
    // Large, wide letters give strokes with fully covered pixels, which the exact colour search
    // needs.
    params.font_size_ = 30;
    params.background_color_params_ = QStringLiteral("#FFFFFF");
    params.text_color_params_ = textColour;
    params.highlight_text_color_params_ = QStringLiteral("#00FF00");
    params.disabled_text_color_params_ = QStringLiteral("#0000FF");
    params.clip_radius_ = 0;
    delegate.SetUIParams(params);
    const QRect rect(0, 0, 300, 50);
    // The move must come before the paint, which uses the pointer position the delegate remembers.
    // The icon covers columns 8 to 39 and the text starts at 48, so x 20 is on the icon and x 100
    // on the text.
    moveOver(delegate, &row.model, row.index, rect, pointerOnText ? QPoint(100, 25) : QPoint(20, 25));
    const QImage image = paintRow(delegate, row.index, QStyle::State(state));
    QVERIFY(hasColour(image, expected));
    // The expected colour alone is not enough: none of the other candidates may show, so text
    // painted twice in two colours fails as well.
    for (const QColor &other : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::black)})
        if (other != expected)
            QVERIFY2(!hasColour(image, other), qPrintable(other.name()));
}

void tst_KiteListViewDelegate::iconByState_data()
{
    QTest::addColumn<bool>("rightSide");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("pointerOnIcon");
    QTest::addColumn<QColor>("expected");
    const int on = QStyle::State_Enabled, over = QStyle::State_MouseOver;
    const int sel = QStyle::State_Selected;
    // Both sides get the same five rows, so the left and right icons must follow the same order:
    // disabled, then selected, then hovered, then normal.
    for (bool right : {false, true}) {
        const char *side = right ? "right: " : "left: ";
        QTest::addRow("%snormal", side) << right << on << false << QColor(Qt::red);
        // The state says hovered but the pointer is away from the icon, so the normal image is
        // expected: the hover image depends on the block under the pointer, not on the row.
        QTest::addRow("%shovered row, pointer on text", side) << right << (on | over) << false
                                                               << QColor(Qt::red);
        QTest::addRow("%spointer on the icon", side) << right << (on | over) << true
                                                     << QColor(Qt::green);
        QTest::addRow("%sselected beats hover", side) << right << (on | over | sel) << true
                                                      << QColor(Qt::blue);
        QTest::addRow("%sdisabled beats selected", side) << right << sel << false
                                                         << QColor(Qt::yellow);
    }
}

void tst_KiteListViewDelegate::iconByState()
{
    QFETCH(bool, rightSide);
    QFETCH(int, state);
    QFETCH(bool, pointerOnIcon);
    QFETCH(QColor, expected);
    // Each state's image has its own colour, so a single pixel tells which role was read.
    const QMap<int, QVariant> left{{Delegate::IconLeftRole, solid(Qt::red)},
                                   {Delegate::IconLeftHoverRole, solid(Qt::green)},
                                   {Delegate::IconLeftSelectedRole, solid(Qt::blue)},
                                   {Delegate::IconLeftDisabledRole, solid(Qt::yellow)}};
    const QMap<int, QVariant> right{{Delegate::IconRightRole, solid(Qt::red)},
                                    {Delegate::IconRightHoverRole, solid(Qt::green)},
                                    {Delegate::IconRightSelectedRole, solid(Qt::blue)},
                                    {Delegate::IconRightDisabledRole, solid(Qt::yellow)}};
    RowFixture row(rightSide ? right : left);
    QListView view;
    Delegate delegate;
    delegate.SetView(&view);
    const QRect rect(0, 0, 300, 50);
    // Both points lie at the middle of their icon: the left one covers columns 8 to 39, the right
    // one 260 to 291. The other pointer position, x 150, is outside both.
    const QPoint icon = rightSide ? QPoint(275, 25) : QPoint(24, 25);
    moveOver(delegate, &row.model, row.index, rect, pointerOnIcon ? icon : QPoint(150, 25));
    const QImage image = paintRow(delegate, row.index, QStyle::State(state));
    VERIFY_COLOUR(image, icon.x(), icon.y(), expected);
}

void tst_KiteListViewDelegate::clipToViewCorners_data()
{
    QTest::addColumn<bool>("withView");
    QTest::addColumn<int>("clipRadius");
    QTest::addColumn<bool>("cornerCut");
    QTest::newRow("view, radius 6") << true << 6 << true;
    QTest::newRow("view, radius 0") << true << 0 << false;
    // The clip follows the view's corners, so without a view the radius has no effect and the
    // corner is painted.
    QTest::newRow("no view") << false << 6 << false;
}

void tst_KiteListViewDelegate::clipToViewCorners()
{
    QFETCH(bool, withView);
    QFETCH(int, clipRadius);
    QFETCH(bool, cornerCut);
    RowFixture row({});
    QListView view;
    // The view has the same size as the painted row, so the row touches all four of its corners
    // and a cut can show at both the top left and the bottom right.
    view.resize(300, 50);
    Delegate delegate;
    if (withView)
        delegate.SetView(&view);
    Delegate::UiParams params;
    // The background's own corners are square here, so a transparent corner can come only from the
    // clip.
    params.background_radius_ = 0;
    params.background_color_params_ = QStringLiteral("#FF0000");
    params.clip_radius_ = clipRadius;
    delegate.SetUIParams(params);
    const QImage image = paintRow(delegate, row.index, kEnabled);
    QCOMPARE(image.pixelColor(0, 0).alpha() == 0, cornerCut);
    QCOMPARE(image.pixelColor(299, 49).alpha() == 0, cornerCut);
    // The clip may take away only the corners: the middle of the top edge and (6, 6), the centre
    // of the corner's arc, stay painted in every row.
    VERIFY_COLOUR(image, 150, 0, QColor(Qt::red));
    VERIFY_COLOUR(image, 6, 6, QColor(Qt::red));
}

void tst_KiteListViewDelegate::checkboxOnlyWhereAsked()
{
    QStandardItemModel model;
    auto *with = new QStandardItem;
    // The second row never gets this role, so the two rows differ only in whether the checkbox was
    // asked for.
    with->setData(1, Delegate::CheckboxRole);
    model.appendRow(with);
    model.appendRow(new QStandardItem);
    QListView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setModel(&model);
    Delegate delegate;
    Delegate::UiParams params;
    // On black, any brightness inside the box area has to come from the checkbox.
    params.background_color_params_ = QStringLiteral("#000000");
    params.clip_radius_ = 0;
    delegate.SetUIParams(params);
    view.setItemDelegate(&delegate);
    view.resize(300, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = image.devicePixelRatio();
    // Takes a row's top in logical pixels and scales the box area to device pixels, since a grab
    // on a high-density screen is larger than the widget. At ratio 2 the row at 50 is read at x
    // 16, y 130, 40 pixels square.
    const auto brightIn = [&](int top) {
        return gallery::brightest(image, QRect(QPointF(8 * ratio, (top + 15) * ratio).toPoint(),
                                               QSizeF(20 * ratio, 20 * ratio).toSize()));
    };
    QVERIFY(brightIn(0) > 100);
    QCOMPARE(brightIn(50), 0);
}

void tst_KiteListViewDelegate::mouseMoveTellsWhetherTextFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::newRow("short") << "Short" << true;
    // Six repeats of 21 characters make 126, far more than a row in a view 300 wide can show.
    QTest::newRow("long") << QString(QStringLiteral("A very long row text ").repeated(6)) << false;
}

void tst_KiteListViewDelegate::mouseMoveTellsWhetherTextFits()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    RowFixture row({{Delegate::TextRole, text}});
    TrackingView tracking(row);
    QListView &view = tracking.view;
    Delegate &delegate = tracking.delegate;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Created before the first move, since a spy records only what is sent after it exists.
    QSignalSpy moves(&delegate, &Delegate::sgMouseMove);
    const QRect rect = view.visualRect(row.index);
    // Two steps: a move to where the pointer already is would not be delivered.
    QTest::mouseMove(view.viewport(), QPoint(60, rect.center().y()));
    QTest::mouseMove(view.viewport(), QPoint(100, rect.center().y()));
    QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty(), 10000);
    // Both moves may send the signal, so the last one is read. Its arguments are the index, the
    // row's rectangle, the block under the pointer and whether the whole text fits.
    const QList<QVariant> args = moves.constLast();
    QCOMPARE(args.at(0).toModelIndex(), row.index);
    QCOMPARE(args.at(1).toRect(), rect);
    QCOMPARE(args.at(2).toInt(), int(BlockText));
    QCOMPARE(args.at(3).toBool(), fits);
}

void tst_KiteListViewDelegate::releaseReportsHoveredBlock()
{
    RowFixture row({{Delegate::TextRole, QStringLiteral("Row")},
                    {Delegate::IconRightRole, solid(Qt::red)}});
    TrackingView tracking(row);
    QListView &view = tracking.view;
    Delegate &delegate = tracking.delegate;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy releases(&delegate, &Delegate::sgMouseButtonRelease);
    const QRect rect = view.visualRect(row.index);
    // Counted back from the row's right edge: 8 of padding and half of the 32-pixel icon reach the
    // middle of the right icon.
    const QPoint icon(rect.right() - 8 - 16, rect.center().y());
    // The move comes first so that the delegate knows which block is hovered when the button is
    // released.
    QTest::mouseMove(view.viewport(), icon);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, icon);
    // One click must give exactly one signal; the press must not send a second.
    QTRY_COMPARE_WITH_TIMEOUT(releases.count(), 1, 10000);
    QCOMPARE(releases.at(0).at(0).toModelIndex(), row.index);
    QCOMPARE(releases.at(0).at(1).toInt(), int(BlockIconRight));
}

void tst_KiteListViewDelegate::sizeHintIsRowHeight()
{
    RowFixture row({});
    Delegate delegate;
    // The height of 10 is deliberately unlike any row height: the hint keeps the option's width of
    // 240 but takes its height from the delegate, 50 by default and 36 once set.
    const QStyleOptionViewItem option = optionFor(QRect(0, 0, 240, 10), kEnabled);
    QCOMPARE(delegate.sizeHint(option, row.index), QSize(240, 50));
    delegate.SetRowHeight(36);
    QCOMPARE(delegate.sizeHint(option, row.index), QSize(240, 36));
}

// The class uses Q_OBJECT inside a .cpp file, so its moc output is included below, after the class
// definition it needs.
QTEST_MAIN(tst_KiteListViewDelegate)
#include "tst_kitelistviewdelegate.moc"

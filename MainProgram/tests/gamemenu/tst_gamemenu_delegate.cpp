// The rows of the locate dialog's list: where each block of a row lies, which block a mouse
// move or release reports, how the two kinds of colour strings are read, and what a painted row
// shows.
#include "Game/View/gamemenu/gamelocatelistitemdelegate.h"
#include "Game/View/gamemenu/locategamedialog.h"

#include "KiteStyleManager.h"

#include "FakeGameStateSource.h"
#include "RecordingEventSink.h"

#include <QFontMetrics>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using kite_components::GameLocateListItemDelegate;
using Delegate = GameLocateListItemDelegate;

namespace {

// QRect counts its last pixel as inside, so this row's right() is 479 and its bottom() 63. The
// expected values below use both 480 and 479 for that reason.
const QRect kRowRect(0, 0, 480, 64);
const QString kPath = QStringLiteral("/games/Veldmark/VeldmarkClient");

// The roles a row carries, as the dialog fills them and more.
struct RowData
{
    // Left as they are, the defaults describe a row with a title, tag, path and left icon, but no
    // badge, check box or right icon.
    QString title = QStringLiteral("Veldmark");
    QString tag = QStringLiteral("v1.2");
    QString path = kPath;
    QString badge;
    bool checkbox = false;
    bool iconLeft = true;
    bool iconRight = false;
};

// The texts are always stored, even when empty, so the delegate has to treat an empty badge or
// path as absent. The check box and the icons are absent because their role is not set at all. The
// model takes ownership of the item in appendRow.
QStandardItem *makeItem(const RowData &row)
{
    auto *item = new QStandardItem;
    QImage icon(36, 36, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    item->setData(row.title, Delegate::TitleRole);
    item->setData(row.tag, Delegate::TagRole);
    item->setData(row.path, Delegate::PathRole);
    item->setData(row.badge, Delegate::BadgeRole);
    if (row.checkbox)
        item->setData(true, Delegate::CheckboxRole);
    if (row.iconLeft)
        item->setData(icon, Delegate::IconLeftRole);
    if (row.iconRight)
        item->setData(icon, Delegate::IconRightRole);
    return item;
}

QStyleOptionViewItem optionAt(const QRect &rect, QStyle::State state = QStyle::State_Enabled)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.state = state;
    return option;
}

// Measured with the delegate's own font and padding instead of a fixed number, since text widths
// depend on the fonts of the machine.
int badgeWidth(const Delegate::UiParams &p, const QString &text)
{
    return QFontMetrics(Delegate::MakeFont(500, p.badge_font_size_)).horizontalAdvance(text) + 2 * p.badge_padding_h_;
}

} // namespace

class TestGameMenuDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void geometry_data();
    void geometry();
    void longTitleKeepsPillInside();
    void blockUnderMouse_data();
    void blockUnderMouse();
    void pathShownInFull();
    void releaseReportsLastHovered();
    void signalsWithoutView();
    void colourReadings_data();
    void colourReadings();
    void paintedRows();

private:
    // The dialog's real parameters, read once in initTestCase. Tests that need others change a
    // copy.
    Delegate::UiParams m_params;
    // Shared by the tests, so each one that uses it clears it first; rows left by the previous
    // test would shift the indexes.
    std::unique_ptr<QStandardItemModel> m_model;
};

void TestGameMenuDelegate::initTestCase()
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    RecordingEventSink sink;
    // The parameters the locate dialog gives its list.
    LocateGameDialogServices services;
    const auto game = std::make_shared<FakeGameStateSource>();
    services.gameState = game;
    services.gameEvents = game;
    // The dialog exists only to supply its delegate's parameters. They are copied out, as the
    // delegate is gone when this function ends.
    LocateGameDialog dialog(QStringLiteral("geometry"), nullptr, QStringLiteral("1"), services);
    auto *delegate = dialog.findChild<Delegate *>();
    QVERIFY(delegate);
    m_params = delegate->GetUiParams();
    // The positions expected below are worked out from this padding. If the dialog changes it, the
    // failure shows up here first and not in every geometry row.
    QCOMPARE(m_params.item_padding_left_, 12);
    m_model = std::make_unique<QStandardItemModel>();
}

void TestGameMenuDelegate::geometry_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("no badge") << 0;
    QTest::newRow("badge") << 1;
    QTest::newRow("right icon and badge") << 2;
    QTest::newRow("empty path") << 3;
    QTest::newRow("check box") << 4;
}

void TestGameMenuDelegate::geometry()
{
    QFETCH(int, kind);
    RowData row;
    row.badge = (kind == 1 || kind == 2) ? QStringLiteral("Recommended") : QString();
    row.iconRight = kind == 2;
    row.path = kind == 3 ? QString() : kPath;
    row.checkbox = kind == 4;
    m_model->clear();
    m_model->appendRow(makeItem(row));
    Delegate delegate;
    delegate.SetUIParams(m_params);
    // Computes the rectangles of one row and stores them; blockRect then reads what was stored.
    // Without this call, or a paint or mouse event that does the same, there is nothing to read.
    delegate.BuildBlockRectHash(optionAt(kRowRect), m_model->index(0, 0));

    // The row's centre line is y 31; the padding 12, the icon 36 with 8 after it.
    QCOMPARE(delegate.blockRect(Delegate::BlockBackground), kRowRect);
    // A check box pushes the icon and the text to the right by its own 20 and a gap of 8: the icon
    // starts at 12 + 20 + 8 = 40 instead of 12.
    const int iconLeft = kind == 4 ? 12 + 20 + 8 : 12;
    QCOMPARE(delegate.blockRect(Delegate::BlockIconLeft), QRect(iconLeft, 13, 36, 36));
    const int textLeft = iconLeft + 36 + 8;
    QCOMPARE(delegate.blockRect(Delegate::BlockCheckbox), kind == 4 ? QRect(12, 21, 20, 20) : QRect());
    // Empty even for the row with a right icon, because the dialog's parameters give that icon no
    // size. Its place still counts where the text ends.
    QVERIFY(delegate.blockRect(Delegate::BlockIconRight).isEmpty());

    const int badge = row.badge.isEmpty() ? 0 : badgeWidth(m_params, row.badge);
    if (badge > 0)
        QCOMPARE(delegate.blockRect(Delegate::BlockBadge), QRect(479 - badge - 12, 17, badge, 28));
    else
        QVERIFY(delegate.blockRect(Delegate::BlockBadge).isNull());
    // The text ends before the right icon's place, else before the badge and its gap.
    const int textRight = kind == 2 ? 468 - 8 : 479 - (badge > 0 ? badge + 10 : 0) - 12;
    // With a badge 100 wide the text ends at 479 - 110 - 12 = 357, without one at 467, and before
    // a right icon at 460. The bottom is 62, one less than the row's last line.
    QCOMPARE(delegate.blockRect(Delegate::BlockText), QRect(QPoint(textLeft, 0), QPoint(textRight, 62)));

    const QRect text = delegate.blockRect(Delegate::BlockText);
    const QRect path = delegate.GetPathRect(m_model->index(0, 0), text);
    if (kind == 3) {
        QVERIFY(path.isNull());
        return;
    }
    // Title line, 4 of spacing, path line: centred in the text block as one.
    const int title = QFontMetrics(Delegate::MakeFont(400, 13)).height();
    const int tag = QFontMetrics(Delegate::MakeFont(400, 12)).height() + 4;
    const int pathHeight = QFontMetrics(Delegate::MakeFont(400, 12)).height();
    const int top = (63 - title - 4 - pathHeight) / 2;
    QCOMPARE(path, QRect(textLeft, top + std::max(title, tag) + 4, text.width(), pathHeight));
}

void TestGameMenuDelegate::longTitleKeepsPillInside()
{
    RowData row;
    row.title = QString(60, QLatin1Char('W'));
    row.tag = QStringLiteral("v10.20.30");
    m_model->clear();
    m_model->appendRow(makeItem(row));
    row.tag = QString(90, QLatin1Char('9'));
    m_model->appendRow(makeItem(row));
    Delegate delegate;
    delegate.SetUIParams(m_params);
    QImage image(480, 64, QImage::Format_ARGB32);
    const QColor pill(QStringLiteral("#4A4D5E"));
    // Paints one row and returns, sorted, the columns of the text block in which the pill's exact
    // colour appears. Smoothed edge pixels have mixed colours and are not counted. An empty result
    // means that no pill was drawn.
    const auto pillColumns = [&](int rowIndex) {
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, optionAt(kRowRect), m_model->index(rowIndex, 0));
        // The painter must be finished before the image is read.
        painter.end();
        QList<int> columns;
        const QRect text = delegate.blockRect(Delegate::BlockText);
        for (int yy = text.top(); yy <= text.bottom(); ++yy) {
            for (int x = text.left(); x <= text.right(); ++x) {
                if (image.pixelColor(x, yy) == pill && !columns.contains(x))
                    columns.append(x);
            }
        }
        std::sort(columns.begin(), columns.end());
        return columns;
    };
    const QList<int> columns = pillColumns(0);
    QVERIFY(!columns.isEmpty());
    const QRect text = delegate.blockRect(Delegate::BlockText);
    const QFontMetrics tagMetrics(Delegate::MakeFont(400, 12));
    const int pillWidth = tagMetrics.horizontalAdvance(QStringLiteral("v10.20.30")) + 12;
    // The title is cut so that the pill and its gap of 6 fit; the pill ends inside the block.
    QVERIFY2(columns.last() <= text.right(), qPrintable(QString::number(columns.last())));
    // The pill also has to end within its own width of the block's right edge, so the title is not
    // cut shorter than needed.
    QVERIFY(columns.last() >= text.right() - pillWidth);
    const int available = text.width() - pillWidth - 6;
    const QString elided = QFontMetrics(Delegate::MakeFont(400, 13))
                               .elidedText(QString(60, QLatin1Char('W')), Qt::ElideRight, available);
    // The cut title may be a little narrower than the room it was given, and the pill follows the
    // drawn text after the gap of 6. The comparison allows one pixel of difference.
    const int expectedLeft = text.left() + std::min(QFontMetrics(Delegate::MakeFont(400, 13)).horizontalAdvance(elided),
                                                    available) + 6;
    QVERIFY2(qAbs(columns.first() - expectedLeft) <= 1, qPrintable(QString::number(columns.first())));
    // A pill wider than the whole text block is left out.
    QVERIFY(pillColumns(1).isEmpty());
}

void TestGameMenuDelegate::blockUnderMouse_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("badge");
    // The numbers are the delegate's block values: 1 background, 2 check box, 3 left icon, 4 text,
    // 5 right icon and 6 badge. A point in the padding or outside the row falls back to 1.
    QTest::addColumn<int>("block");
    // A row with a check box at (12, 21) 20 x 20 and the icon at (40, 13) 36 x 36.
    QTest::newRow("check box") << QPoint(20, 30) << true << 2;
    QTest::newRow("left icon") << QPoint(50, 30) << true << 3;
    QTest::newRow("badge") << QPoint(440, 30) << true << 6;
    QTest::newRow("text") << QPoint(200, 30) << true << 4;
    QTest::newRow("right icon") << QPoint(460, 30) << false << 5;
    QTest::newRow("padding") << QPoint(4, 30) << true << 1;
    QTest::newRow("outside") << QPoint(600, 30) << true << 1;
}

void TestGameMenuDelegate::blockUnderMouse()
{
    QFETCH(QPoint, point);
    QFETCH(bool, badge);
    QFETCH(int, block);
    RowData row;
    row.checkbox = true;
    // The row has either the badge or the right icon, so the area near the right edge belongs to
    // one of them only.
    row.iconRight = !badge;
    row.badge = badge ? QStringLiteral("Recommended") : QString();
    m_model->clear();
    m_model->appendRow(makeItem(row));
    Delegate::UiParams params = m_params;
    // The dialog's parameters leave the right icon without a size, so nothing could be hit there;
    // this copy gives it one.
    params.icon_right_size_ = QSize(20, 20);
    Delegate delegate;
    delegate.SetUIParams(params);
    QSignalSpy moves(&delegate, &Delegate::sgMouseMove);
    QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The event is handed straight to the delegate, so no view, scrolling or real pointer is
    // involved.
    delegate.editorEvent(&move, m_model.get(), optionAt(kRowRect), m_model->index(0, 0));
    QCOMPARE(moves.count(), 1);
    // Of the signal's arguments, 3 is the block, 2 the row's rectangle, 1 the rectangle belonging
    // to the path and 4 whether the path is shown in full.
    QCOMPARE(moves.at(0).at(3).toInt(), block);
    QCOMPARE(moves.at(0).at(2).toRect(), kRowRect);
}

void TestGameMenuDelegate::pathShownInFull()
{
    RowData shortPath;
    shortPath.path = QString();
    RowData longPath;
    longPath.path = QStringLiteral("/mnt/data/") + QString(90, QLatin1Char('x')) + QStringLiteral("/VeldmarkClient");
    m_model->clear();
    m_model->appendRow(makeItem(shortPath));
    m_model->appendRow(makeItem(longPath));
    Delegate delegate;
    delegate.SetUIParams(m_params);
    QSignalSpy moves(&delegate, &Delegate::sgMouseMove);
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 30), QPointF(200, 30), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    delegate.editorEvent(&move, m_model.get(), optionAt(kRowRect), m_model->index(0, 0));
    // An empty path counts as shown in full, and the reported rectangle is then the whole row. A
    // path that is cut reports its own line instead, as the second move shows.
    QCOMPARE(moves.at(0).at(4).toBool(), true);
    QCOMPARE(moves.at(0).at(1).toRect(), kRowRect);

    delegate.editorEvent(&move, m_model.get(), optionAt(kRowRect), m_model->index(1, 0));
    QCOMPARE(moves.at(1).at(4).toBool(), false);
    const QRect text = delegate.blockRect(Delegate::BlockText);
    QCOMPARE(moves.at(1).at(1).toRect(), delegate.GetPathRect(m_model->index(1, 0), text));
    QVERIFY(!delegate.IsPathFullyDisplayed(m_model->index(1, 0), text));
}

void TestGameMenuDelegate::releaseReportsLastHovered()
{
    m_model->clear();
    RowData row;
    row.badge = QStringLiteral("Recommended");
    m_model->appendRow(makeItem(row));
    QListView view;
    view.setModel(m_model.get());
    Delegate delegate;
    delegate.SetUIParams(m_params);
    delegate.SetView(&view);
    QSignalSpy releases(&delegate, &Delegate::sgMouseButtonRelease);
    const QModelIndex index = m_model->index(0, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(440, 30), QPointF(440, 30), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // The move over the badge is what the delegate remembers. The release comes at x 10, in the
    // padding, and must still report the badge: the position of the release itself is not looked
    // at.
    delegate.editorEvent(&move, m_model.get(), optionAt(kRowRect), index);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 30), QPointF(10, 30), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    delegate.editorEvent(&release, m_model.get(), optionAt(kRowRect), index);
    QCOMPARE(releases.count(), 1);
    QCOMPARE(releases.at(0).at(1).toInt(), int(Delegate::BlockBadge));
}

void TestGameMenuDelegate::signalsWithoutView()
{
    m_model->clear();
    m_model->appendRow(makeItem(RowData()));
    Delegate delegate;
    delegate.SetUIParams(m_params);
    auto view = std::make_unique<QListView>();
    delegate.SetView(view.get());
    const QModelIndex index = m_model->index(0, 0);
    QMouseEvent overIcon(QEvent::MouseMove, QPointF(20, 30), QPointF(20, 30), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
    delegate.editorEvent(&overIcon, m_model.get(), optionAt(kRowRect), index);
    // The view is destroyed while the delegate still knows it. The events that follow must neither
    // touch it nor be dropped.
    view.reset();
    QSignalSpy moves(&delegate, &Delegate::sgMouseMove);
    QSignalSpy releases(&delegate, &Delegate::sgMouseButtonRelease);
    QMouseEvent overText(QEvent::MouseMove, QPointF(200, 30), QPointF(200, 30), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
    delegate.editorEvent(&overText, m_model.get(), optionAt(kRowRect), index);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200, 30), QPointF(200, 30), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    delegate.editorEvent(&release, m_model.get(), optionAt(kRowRect), index);
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(3).toInt(), int(Delegate::BlockText));
    // Without the view the hovered block stays the one of the last move made with it.
    QCOMPARE(releases.count(), 1);
    // The first move was at x 20, inside the left icon's 12 to 47. The second was reported as text
    // but did not update the remembered block, so the release still names the icon.
    QCOMPARE(releases.at(0).at(1).toInt(), int(Delegate::BlockIconLeft));
}

void TestGameMenuDelegate::colourReadings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("rgba");
    // The last two digits are the opacity: 0A is 10 of 255.
    QTest::newRow("white alpha 10") << "#FFFFFF0A" << QColor(255, 255, 255, 10);
    QTest::newRow("alpha last") << "#12345678" << QColor(0x12, 0x34, 0x56, 0x78);
    QTest::newRow("three digits") << "#FFF" << QColor(255, 255, 255);
    QTest::newRow("name") << "transparent" << QColor(Qt::transparent);
    // An unreadable string must give an invalid colour, not black, so that a caller can tell the
    // two apart.
    QTest::newRow("not hex") << "#GGGGGG00" << QColor();
}

void TestGameMenuDelegate::colourReadings()
{
    QFETCH(QString, text);
    QFETCH(QColor, rgba);
    const QColor parsed = Delegate::ParseColorRgba(text);
    QCOMPARE(parsed.isValid(), rgba.isValid());
    if (rgba.isValid())
        QCOMPARE(parsed.rgba(), rgba.rgba());
    // Qt reads the same eight digits with the opacity first, giving 0x12 where the delegate's
    // reading gives 0x78. Swapping the two readers would change the colours without any error.
    if (text == QLatin1String("#12345678"))
        QCOMPARE(QColor(text).alpha(), 0x12);
}

void TestGameMenuDelegate::paintedRows()
{
    m_model->clear();
    RowData recommended;
    recommended.badge = QStringLiteral("Recommended");
    recommended.tag = QStringLiteral("V2.0");
    m_model->appendRow(makeItem(recommended));
    m_model->appendRow(makeItem(RowData()));
    m_model->appendRow(makeItem(RowData()));
    Delegate delegate;
    delegate.SetUIParams(m_params);
    // The rows are 64 high and start 68 apart, which leaves 4 black lines between them.
    QImage image(480, 3 * 68, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (int row = 0; row < 3; ++row) {
        const QStyle::State state = row == 0 ? QStyle::State_Enabled | QStyle::State_Selected : QStyle::State_Enabled;
        delegate.paint(&painter, optionAt(QRect(0, row * 68, 480, 64), state), m_model->index(row, 0));
    }
    painter.end();
    // Painting left the rectangles of the third row, which has no badge. They are computed again
    // for the first row, which lies at the top of the image, so its coordinates match the pixels
    // read below.
    delegate.BuildBlockRectHash(optionAt(kRowRect), m_model->index(0, 0));
    const QRect badge = delegate.blockRect(Delegate::BlockBadge);

    // The selected row's border on top of the row's own.
    QCOMPARE(image.pixelColor(240, 0).name(), QStringLiteral("#ffd784"));
    QCOMPARE(image.pixelColor(240, 63).name(), QStringLiteral("#ffd784"));
    // An unselected row has only its faint border: no yellow line.
    QVERIFY(image.pixelColor(240, 68).name() != QStringLiteral("#ffd784"));
    // Inside the row and outside the badge: the row's fill.
    const QColor fill(QStringLiteral("#1F1F1F"));
    // Three pixels left of the badge falls into the gap of 10 between text and badge, where
    // neither is drawn.
    QCOMPARE(image.pixelColor(badge.left() - 3, badge.center().y()), fill);
    // The badge's fill lightens the row; its glow lightens the edge more than the middle.
    const QColor edge = image.pixelColor(badge.left() + 2, badge.center().y());
    // Nine in and seven down is clear of the glow at the edge and above the caption, so the pixel
    // shows the badge's plain fill.
    const QColor inner = image.pixelColor(badge.left() + 9, badge.top() + 7);
    QVERIFY2(inner.red() > fill.red(), qPrintable(inner.name()));
    QVERIFY2(edge.red() > inner.red(), qPrintable(edge.name() + inner.name()));
    // The fill is translucent, so the red part rises from the row's 0x1F to about 0x2A; with the
    // tolerance, 38 to 46 passes.
    QVERIFY(qAbs(inner.red() - 0x2A) <= 4);
}

QTEST_MAIN(TestGameMenuDelegate)
#include "tst_gamemenu_delegate.moc"

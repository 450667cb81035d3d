/*
 * Paints list rows from model roles and tracks which part of a row the pointer is on.
 * BuildBlockRectHash() turns a row into a table of block rectangles, and painting, hit testing and
 * text eliding all read that one table, so it must be rebuilt for a row before any of them deals
 * with it. Mouse events come in through editorEvent(), which finds the block, remembers it in
 * m_hoveredBlock, asks the view to repaint the row and emits a signal. The next paint then picks
 * hover colours and images from that field together with the row's state flags.
 */
#include "KiteListViewItemDelegate.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"
#include "KiteStyleManager.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace kite_components {

namespace {

const QString kCheckedSvg = QStringLiteral(":/kite_components/svgs/checked.svg");
const QString kUncheckedSvg = QStringLiteral(":/kite_components/svgs/unchecked.svg");

bool hasState(const QStyleOptionViewItem &option, QStyle::StateFlag flag)
{
    return option.state.testFlag(flag);
}

// Later, non-empty choices win; an empty or unreadable string keeps the colour so far.
void takeColour(QColor &colour, const QString &text)
{
    if (text.isEmpty())
        return;
    const QColor candidate = ColorStrings::ToColor(text);
    if (candidate.isValid())
        colour = candidate;
}

// Falls back to 1.0 when the painter has no device, which leaves sizes unscaled.
qreal deviceRatio(const QPainter *painter)
{
    return painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
}

} // namespace

KiteListViewItemDelegate::KiteListViewItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void KiteListViewItemDelegate::SetUIParams(const UiParams &params)
{
    m_uiParams = params;
}

KiteListViewItemDelegate::UiParams KiteListViewItemDelegate::GetUiParams() const
{
    return m_uiParams;
}

void KiteListViewItemDelegate::SetRowHeight(int height)
{
    m_rowHeight = height;
}

// Without a view the hovered block stays 0, and rows are neither clipped to the view's corners nor
// repainted on mouse events; the signals are still emitted.
void KiteListViewItemDelegate::SetView(QPointer<QAbstractItemView> view)
{
    m_view = view;
}

// Lays the blocks out from the left, puts the right icon at the right edge and gives the text what
// remains. With default parameters, a row at 0,0 of 300 by 50 that has a checkbox and both icons
// gives: checkbox at x 8, left icon at 36, right icon from 260 to 291, text from 76 to 252. A
// missing checkbox or icon takes no room, and its rectangle is empty.
void KiteListViewItemDelegate::BuildBlockRectHash(const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    m_blockRects.clear();
    const UiParams &p = m_uiParams;
    const QRect row = option.rect.adjusted(p.margin_left_, 0, -p.margin_right_, 0);
    int x = row.left() + p.padding_left_;
    const int cy = row.center().y();

    if (index.data(CheckboxRole).isValid()) {
        const QSize size = p.checkbox_size_;
        m_blockRects.insert(BlockCheckbox, QRect(QPoint(x, cy - size.height() / 2), size));
        x += size.width() + p.checkbox_spacing_;
    }

    if (index.data(IconLeftRole).isValid()) {
        const QSize size = p.left_icon_size_;
        const QRect icon(QPoint(x, cy - size.height() / 2), size);
        m_blockRects.insert(BlockIconLeft, icon);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: an icon at 36 that
        // is 32 wide ends at 67, and with a spacing of 8 the text starts at 76.
        x = icon.right() + 1 + p.left_icon_spacing_;
    } else {
        m_blockRects.insert(BlockIconLeft, QRect(x, cy, 0, 0));
    }

    QRect iconRight;
    if (index.data(IconRightRole).isValid()) {
        const QSize size = p.right_icon_size_;
        // Counted in inclusive pixels as well: with a right edge of 291 and a width of 32, the
        // icon starts at 291 - 32 + 1 = 260.
        const int right = row.right() - p.padding_right_;
        iconRight = QRect(QPoint(right - size.width() + 1, cy - size.height() / 2), size);
    }
    m_blockRects.insert(BlockIconRight, iconRight);

    // Without a right icon the rectangle is invalid, and the text runs up to the right padding.
    const int textRight = iconRight.isValid() ? iconRight.left() - p.right_icon_spacing_
                                              : row.right() - p.padding_right_;
    m_blockRects.insert(BlockText, QRect(QPoint(x, row.top()), QPoint(textRight, row.bottom() - 1)));
    m_blockRects.insert(BlockItem, row);
}

// Returns the first non-empty block that holds the point, and BlockItem for everything else,
// including gaps, margins and points outside the row. For a valid index it leaves the table
// describing this row, which editorEvent() relies on when it elides the text afterwards.
ItemBlockType KiteListViewItemDelegate::GetBlockType(const QPoint &point,
                                                     const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const
{
    // The table must describe the row asked about, not whichever row was painted last.
    if (index.isValid())
        BuildBlockRectHash(option, index);
    for (ItemBlockType block : {BlockCheckbox, BlockIconLeft, BlockText, BlockIconRight}) {
        const QRect rect = BlockRect(block);
        if (!rect.isEmpty() && rect.contains(point))
            return block;
    }
    return BlockItem;
}

void KiteListViewItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    BuildBlockRectHash(option, index);
    // The view paints its other rows with the same painter: leave it as it came.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Cuts the rows off at the view's rounded corners, so a background in the first or last
    // visible row does not show beyond them. ReplaceClip discards the clip the painter came with.
    if (m_view && m_uiParams.clip_radius_ > 0) {
        const int r = m_uiParams.clip_radius_;
        painter->setClipping(true);
        painter->setClipPath(GetRoundedRectPath(QRectF(m_view->rect()), BorderRadiusParams{r, r, r, r}),
                             Qt::ReplaceClip);
    }
    // Wraps each drawing step in save and restore, so a pen, brush or font set by one does not
    // leak into the next.
    const auto step = [painter](auto draw) {
        painter->save();
        draw();
        painter->restore();
    };
    // The background goes first because the other blocks are drawn on top of it.
    step([&] { DrawBackground(painter, option, index); });
    step([&] { DrawCheckbox(painter, option, index); });
    step([&] { DrawIconLeft(painter, option, index); });
    step([&] { DrawText(painter, option, index); });
    step([&] { DrawIconRight(painter, option, index); });
    painter->restore();
}

// The height is the same for every row and ignores the contents, so icons taller than m_rowHeight
// do not make a row grow.
QSize KiteListViewItemDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    return QSize(option.rect.width(), m_rowHeight);
}

// Colours are applied from weakest to strongest: normal, hover, selected, disabled. A row both
// hovered and selected shows the selected colour if there is one, otherwise the hover colour. The
// disabled colour also needs DisabledBackgroundRole to be true for the row.
void KiteListViewItemDelegate::DrawBackground(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    const UiParams &p = m_uiParams;
    QColor colour(Qt::transparent);
    takeColour(colour, p.background_color_params_);
    if (hasState(option, QStyle::State_MouseOver))
        takeColour(colour, p.hover_background_color_params_);
    if (hasState(option, QStyle::State_Selected))
        takeColour(colour, p.selected_background_color_params_);
    if (!hasState(option, QStyle::State_Enabled) && index.data(DisabledBackgroundRole).toBool())
        takeColour(colour, p.disabled_background_color_params_);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    // BlockItem is the row without its left and right margins, so nothing is painted in the
    // margins.
    painter->drawRoundedRect(BlockRect(BlockItem), p.background_radius_, p.background_radius_,
                             Qt::AbsoluteSize);
}

// The tick follows the row's selection; the value stored under CheckboxRole does not matter, only
// that there is one.
void KiteListViewItemDelegate::DrawCheckbox(QPainter *painter, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    const QRect target = BlockRect(BlockCheckbox);
    if (target.isEmpty())
        return;
    const qreal ratio = deviceRatio(painter);
    // Rendered in device pixels and drawn into the logical rectangle to stay sharp: 20 by 20 at a
    // ratio of 1.5 is rendered as 30 by 30.
    const QImage image = CheckboxImage(hasState(option, QStyle::State_Selected),
                                       m_uiParams.checkbox_size_ * ratio, ratio);
    if (image.isNull())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawImage(target, image);
}

// Starts from the normal image and lets hover, selected and disabled replace it in that order. A
// state without an image of its own keeps the one found so far.
void KiteListViewItemDelegate::DrawIconLeft(QPainter *painter, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    QImage image;
    TakeImage(image, index, IconLeftRole);
    // m_hoveredBlock is shared by all rows, so the MouseOver flag is needed to limit the hover
    // image to the row under the pointer.
    if (hasState(option, QStyle::State_MouseOver) && m_hoveredBlock == BlockIconLeft)
        TakeImage(image, index, IconLeftHoverRole);
    if (hasState(option, QStyle::State_Selected))
        TakeImage(image, index, IconLeftSelectedRole);
    if (!hasState(option, QStyle::State_Enabled))
        TakeImage(image, index, IconLeftDisabledRole);
    DrawIcon(painter, image, m_uiParams.left_icon_size_, BlockRect(BlockIconLeft));
}

void KiteListViewItemDelegate::DrawIconRight(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    QImage image;
    TakeImage(image, index, IconRightRole);
    if (hasState(option, QStyle::State_MouseOver) && m_hoveredBlock == BlockIconRight)
        TakeImage(image, index, IconRightHoverRole);
    if (hasState(option, QStyle::State_Selected))
        TakeImage(image, index, IconRightSelectedRole);
    if (!hasState(option, QStyle::State_Enabled))
        TakeImage(image, index, IconRightDisabledRole);
    // Scaled at the checkbox size and then stretched over the block, as the rows always were.
    DrawIcon(painter, image, m_uiParams.checkbox_size_, BlockRect(BlockIconRight));
}

// Black is the fallback when no text colour can be read. The highlight colour applies to a
// selected row, or while the pointer is on the text block itself; the disabled colour overrides
// both.
void KiteListViewItemDelegate::DrawText(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const UiParams &p = m_uiParams;
    QColor colour(Qt::black);
    takeColour(colour, p.text_color_params_);
    const bool textHovered = hasState(option, QStyle::State_MouseOver)
                             && m_hoveredBlock == BlockText;
    if (textHovered || hasState(option, QStyle::State_Selected))
        takeColour(colour, p.highlight_text_color_params_);
    if (!hasState(option, QStyle::State_Enabled))
        takeColour(colour, p.disabled_text_color_params_);
    painter->setFont(TextFont());
    QPen pen = painter->pen();
    pen.setColor(colour);
    painter->setPen(pen);
    painter->drawText(BlockRect(BlockText), Qt::AlignLeft | Qt::AlignVCenter, ElidedText(index));
}

// Updates the hover and press tracking, emits the signals and then passes every event on to the
// base class, whose result is returned.
bool KiteListViewItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                           const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Must come before ElidedText() below, because it rebuilds the block table that gives the
        // text width for this row.
        const ItemBlockType block = GetBlockType(mouse->position().toPoint(), option, index);
        if (m_view) {
            m_hoveredBlock = block;
            RepaintRow(index);
        }
        const QString full = index.data(TextRole).toString();
        // The last argument compares the elided text with the full one; they are equal when
        // nothing was cut.
        Q_EMIT sgMouseMove(index, option.rect, block, ElidedText(index) == full);
        break;
    }
    case QEvent::MouseButtonPress:
        if (m_view && m_hoveredBlock != m_pressedBlock) {
            m_pressedBlock = m_hoveredBlock;
            RepaintRow(index);
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_view) {
            m_pressedBlock = 0;
            RepaintRow(index);
        }
        // Reports the block found by the latest mouse move; the release position is not tested
        // again.
        Q_EMIT sgMouseButtonRelease(index, m_hoveredBlock);
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QFont KiteListViewItemDelegate::TextFont() const
{
    QFont font;
    // QFont accepts only pixel sizes above zero, so a size of 0 or less keeps the default font's
    // size.
    if (m_uiParams.font_size_ > 0)
        font.setPixelSize(m_uiParams.font_size_);
    font.setWeight(QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(font);
    return font;
}

// Uses the width in the block table, so the table must have been built for this same index.
// TextFont() is also the font DrawText() paints with, so the cut matches what is seen.
QString KiteListViewItemDelegate::ElidedText(const QModelIndex &index) const
{
    const QString text = index.data(TextRole).toString();
    const int width = BlockRect(BlockText).width();
    return QFontMetrics(TextFont()).elidedText(text, Qt::ElideRight, width);
}

// A block missing from the table yields a null rectangle, which callers test with isEmpty().
QRect KiteListViewItemDelegate::BlockRect(ItemBlockType block) const
{
    return m_blockRects.value(block);
}

// Both a missing value and one that does not convert to a usable QImage leave the earlier choice
// in place.
void KiteListViewItemDelegate::TakeImage(QImage &image, const QModelIndex &index, int role)
{
    const QVariant value = index.data(role);
    if (!value.isValid())
        return;
    const QImage candidate = value.value<QImage>();
    if (!candidate.isNull())
        image = candidate;
}

// Takes the image by value because it is rescaled here. A 32 by 32 size at a ratio of 2 gives up
// to 64 by 64 pixels, which are then drawn over the logical target rectangle.
void KiteListViewItemDelegate::DrawIcon(QPainter *painter, QImage image, const QSize &size,
                                        const QRect &target)
{
    if (image.isNull() || target.isEmpty() || size.isEmpty())
        return;
    const qreal ratio = deviceRatio(painter);
    image.setDevicePixelRatio(ratio);
    image = image.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    painter->drawImage(target, image);
}

QImage KiteListViewItemDelegate::CheckboxImage(bool checked, const QSize &pixelSize,
                                              qreal ratio) const
{
    CheckboxImages &cache = m_checkboxImages;
    // A new size or ratio drops both pictures together, since neither fits any more. The stored
    // ratio starts at 0.0, so the first call fills in the key.
    if (cache.pixelSize != pixelSize || cache.ratio != ratio)
        cache = CheckboxImages{pixelSize, ratio, std::nullopt, std::nullopt};
    std::optional<QImage> &slot = checked ? cache.checked : cache.unchecked;
    if (!slot) {
        SvgParams svg;
        svg.svg_path_ = checked ? kCheckedSvg : kUncheckedSvg;
        svg.size_ = pixelSize;
        QImage image = GetImageFromSvg(svg);
        if (!image.isNull())
            image.setDevicePixelRatio(ratio);
        // A null result is stored too, so a picture that could not be rendered is not tried again
        // on each paint until the size or ratio changes.
        slot = image;
    }
    return *slot;
}

// Schedules a repaint of this one row, which leaves the rest of the view alone while the pointer
// moves.
void KiteListViewItemDelegate::RepaintRow(const QModelIndex &index) const
{
    if (m_view && index.isValid())
        m_view->update(index);
}

} // namespace kite_components

/*
 * Paints the rows of a list and reports which part of a row the mouse is on. BuildBlockRectHash
 * cuts a row into blocks and stores their rectangles in one map shared by painting, hit testing
 * and the mouse signals. The map describes just the row handled last, so it must be rebuilt before
 * blockRect is read for another row; paint and the mouse-move branch both do so first. editorEvent
 * records the hovered block and asks for a repaint, and the drawing code reads that block back to
 * pick icons and text colours.
 */
#include "Game/View/gamemenu/gamelocatelistitemdelegate.h"

#include "IconParams.h"
#include "KiteDrawing.h"
#include "KiteStyleManager.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kite_components {

namespace {

const QString kFallbackFamily = QStringLiteral("Source Han Sans CN");

bool hasState(const QStyleOptionViewItem &option, QStyle::StateFlag flag)
{
    return option.state.testFlag(flag);
}

// A later non-empty colour string wins, as Qt reads it.
void takeColour(QColor &colour, const QString &text)
{
    // A non-empty string that names no colour also replaces the old value, with an invalid colour.
    // Eight hex digits are read with the alpha first, unlike in ParseColorRgba.
    if (!text.isEmpty())
        colour = QColor(text);
}

// Replaces image only if the model has data for the role, so a missing variant leaves the icon
// chosen before it.
void takeImage(QImage &image, const QModelIndex &index, int role)
{
    const QVariant value = index.data(role);
    if (value.isValid())
        image = value.value<QImage>();
}

// A painter without a device counts as an ordinary screen with ratio 1.
qreal deviceRatio(const QPainter *painter)
{
    return painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
}

// Draws nothing for a null image or an empty size. The image is scaled in device pixels to stay
// sharp: 16 x 16 at ratio 1.5 becomes 24 x 24 pixels. The area covered is set by target, not by
// size.
void drawIcon(QPainter *painter, QImage image, const QSize &size, const QRect &target)
{
    if (image.isNull() || size.isEmpty())
        return;
    const qreal ratio = deviceRatio(painter);
    image = image.scaled(QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)), Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
    // Marks the pixels as dense ones, so that 24 of them at ratio 1.5 count as 16 units.
    image.setDevicePixelRatio(ratio);
    painter->drawImage(target, image);
}

// The text block's line geometry shared by the painting and the path rectangle.
struct TextLines
{
    QString tag;
    // Zero when the row has no tag, which DrawText takes as "no pill".
    int tagWidth = 0;
    int tagHeight = 0;
    int titleHeight = 0;
    // Zero without a path, as is spacing, so the title alone is centred.
    int pathHeight = 0;
    int spacing = 0;
    // Height of the title line, the larger of title and tag.
    int firstLine = 0;
    // Where the first line begins, in the same coordinates as the text block.
    int top = 0;
};

// Measures the lines and centres them in the text block. With a block 60 high, a title of 20, a
// spacing of 4 and a path of 16, the lines start (60 - 20 - 4 - 16) / 2 = 10 below its top. The
// outer max stops them from starting above the block when it is too low for them.
TextLines textLines(const GameLocateListItemDelegate::UiParams &p, const QModelIndex &index, const QRect &text)
{
    TextLines lines;
    lines.tag = index.data(GameLocateListItemDelegate::TagRole).toString().trimmed();
    if (!lines.tag.isEmpty()) {
        const QFontMetrics tagMetrics(GameLocateListItemDelegate::MakeFont(400, p.tag_font_size_));
        lines.tagWidth = tagMetrics.horizontalAdvance(lines.tag) + 2 * p.tag_padding_h_;
        lines.tagHeight = tagMetrics.height() + 2 * p.tag_padding_v_;
    }
    lines.titleHeight = QFontMetrics(GameLocateListItemDelegate::MakeFont(400, p.title_font_size_)).height();
    if (!index.data(GameLocateListItemDelegate::PathRole).toString().isEmpty()) {
        lines.pathHeight = QFontMetrics(GameLocateListItemDelegate::MakeFont(400, p.path_font_size_)).height();
        lines.spacing = p.title_path_spacing_;
    }
    lines.firstLine = std::max(lines.titleHeight, lines.tagHeight);
    lines.top = std::max(text.top(),
                         text.top() + (text.height() - lines.titleHeight - lines.spacing - lines.pathHeight) / 2);
    return lines;
}

} // namespace

GameLocateListItemDelegate::GameLocateListItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

GameLocateListItemDelegate::~GameLocateListItemDelegate() = default;

// Only stores a copy; no repaint is requested, so the new values show when the rows are next
// painted.
void GameLocateListItemDelegate::SetUIParams(const UiParams &params)
{
    ui_params_ = params;
}

GameLocateListItemDelegate::UiParams GameLocateListItemDelegate::GetUiParams() const
{
    return ui_params_;
}

// Reaches the view through sizeHint the next time it asks; no change signal is sent from here.
void GameLocateListItemDelegate::SetRowHeight(int height)
{
    row_height_ = height;
}

// The QPointer turns null when the view dies, which is why each use tests it. Without a view there
// is no rounded clip, no hover tracking and no repaint, but the mouse signals are still sent.
void GameLocateListItemDelegate::SetView(QPointer<QAbstractItemView> view)
{
    view_ = view;
}

// Asks the style manager for the family that suits the weight and falls back to kFallbackFamily if
// it names none. Layout and drawing must use the same weight and size for a text, or the measured
// widths no longer match what is drawn.
QFont GameLocateListItemDelegate::MakeFont(int weight, int pixelSize)
{
    QString family = KiteStyleManager::Instance()->fontFromLang(QFont::Weight(weight));
    if (family.isEmpty())
        family = kFallbackFamily;
    QFont font;
    font.setFamily(family);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    // An average width of one pixel or less is taken as a family that gives no usable glyphs. Only
    // the family changes; size and weight stay as set.
    if (QFontMetrics(font).averageCharWidth() <= 1)
        font.setFamily(kFallbackFamily);
    return font;
}

// Reads "#RRGGBBAA", where QColor expects the alpha first. "#11223380" gives red 17, green 34,
// blue 51 and alpha 128 here; QColor alone would make it alpha 17, red 34, green 51 and blue 128.
// Other text goes to QColor, so the result can be invalid and callers test for that.
QColor GameLocateListItemDelegate::ParseColorRgba(const QString &text)
{
    if (text.size() == 9 && text.startsWith(QLatin1Char('#'))) {
        bool rgbOk = false;
        bool alphaOk = false;
        const uint rgb = text.mid(1, 6).toUInt(&rgbOk, 16);
        const uint alpha = text.mid(7, 2).toUInt(&alphaOk, 16);
        if (rgbOk && alphaOk)
            return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), int(alpha));
    }
    return QColor(text);
}

// Lays the blocks out from both ends, x moving right past the check box and left icon, with the
// text getting what remains. For a row starting at 0 with padding 12, a check box 16 wide and
// spacing 8, the next block starts at 36.
void GameLocateListItemDelegate::BuildBlockRectHash(const QStyleOptionViewItem &option,
                                                    const QModelIndex &index) const
{
    // Check box and badge are inserted only if the row has them, so those of the previous row must
    // go or they would still be hit.
    block_rect_hash_.clear();
    const UiParams &p = ui_params_;
    const QRect row = option.rect.adjusted(p.item_margin_left_, 0, -p.item_margin_right_, 0);
    const int cy = row.center().y();
    int x = row.left() + p.item_padding_left_;

    // It is enough that the role has data; its value is not looked at, here or in DrawCheckbox.
    if (index.data(CheckboxRole).isValid()) {
        const QSize size = p.checkbox_size_;
        block_rect_hash_.insert(BlockCheckbox, QRect(x, cy - size.height() / 2, size.width(), size.height()));
        x += size.width() + p.checkbox_spacing_;
    }

    // Without an icon the block is stored with no size. Such a rectangle is not valid, so
    // GetBlockType passes over it.
    QRect iconLeft(x, cy, 0, 0);
    if (index.data(IconLeftRole).isValid()) {
        const QSize size = p.icon_left_size_;
        iconLeft = QRect(x, cy - size.height() / 2, size.width(), size.height());
        x = iconLeft.left() + size.width() + p.icon_left_spacing_;
    }

    const int right = row.right() - p.item_padding_right_;
    const bool withIconRight = index.data(IconRightRole).isValid();
    QRect iconRight(right, cy, 0, 0);
    if (withIconRight) {
        const QSize size = p.icon_right_size_;
        // QRect::right() is the last pixel inside, hence the + 1: with right at 299 and a width of
        // 16 the icon covers 284 to 299.
        iconRight = QRect(right - size.width() + 1, cy - size.height() / 2, size.width(), size.height());
    }

    int badgeReserve = 0;
    const QString badge = index.data(BadgeRole).toString().trimmed();
    if (!badge.isEmpty()) {
        const QFontMetrics metrics(MakeFont(500, p.badge_font_size_));
        const int width = metrics.horizontalAdvance(badge) + 2 * p.badge_padding_h_;
        // A positive badge_height_ is used as it is; otherwise the height follows from the font
        // and the vertical padding.
        const int height = p.badge_height_ > 0 ? p.badge_height_ : metrics.height() + 2 * p.badge_padding_v_;
        block_rect_hash_.insert(BlockBadge,
                                QRect(row.right() - width - p.item_padding_right_, cy - height / 2, width, height));
        badgeReserve = width + p.badge_spacing_;
    }

    // The text ends before the right icon if there is one, otherwise before the badge. Without an
    // icon, a row ending at 299 with a badge 40 wide, spacing 8 and padding 12 gives 299 - 48 - 12
    // = 239.
    const int textRight = withIconRight ? iconRight.left() - p.icon_right_spacing_
                                        : row.right() - badgeReserve - p.item_padding_right_;
    block_rect_hash_.insert(BlockIconLeft, iconLeft);
    // Both corners lie inside the rectangle, so the lowest pixel line of the row is left out. In a
    // row too narrow for text the width drops to zero or below, which DrawText and GetPathRect
    // check for.
    block_rect_hash_.insert(BlockText, QRect(QPoint(x, row.top()), QPoint(textRight, row.bottom() - 1)));
    block_rect_hash_.insert(BlockIconRight, iconRight);
    block_rect_hash_.insert(BlockBackground, row);
}

// Looks only at the stored rectangles and ignores option and index, so the map must already belong
// to the row under point. The first match in the order below wins where blocks overlap; a point in
// none of them is background.
GameLocateListItemDelegate::ItemBlockType GameLocateListItemDelegate::GetBlockType(const QPoint &point,
                                                                                   const QStyleOptionViewItem &,
                                                                                   const QModelIndex &) const
{
    for (ItemBlockType block : {BlockCheckbox, BlockIconLeft, BlockBadge, BlockText, BlockIconRight}) {
        const QRect rect = blockRect(block);
        if (rect.isValid() && rect.contains(point))
            return block;
    }
    return BlockBackground;
}

// Must give the same line that DrawText uses for the path, since the mouse signal hands this
// rectangle out. Empty if there is no path or no room.
QRect GameLocateListItemDelegate::GetPathRect(const QModelIndex &index, const QRect &textRect) const
{
    if (index.data(PathRole).toString().isEmpty() || textRect.width() <= 0 || textRect.height() <= 0)
        return {};
    const TextLines lines = textLines(ui_params_, index, textRect);
    return QRect(textRect.left(), lines.top + lines.firstLine + lines.spacing, textRect.width(), lines.pathHeight);
}

// Elides the path as DrawText does and compares: an unchanged string means that nothing was cut. A
// row without a path counts as fully displayed.
bool GameLocateListItemDelegate::IsPathFullyDisplayed(const QModelIndex &index, const QRect &textRect) const
{
    const QString path = index.data(PathRole).toString();
    if (path.isEmpty())
        return true;
    const QFontMetrics metrics(MakeFont(400, ui_params_.path_font_size_));
    return metrics.elidedText(path, Qt::ElideRight, GetPathRect(index, textRect).width()) == path;
}

void GameLocateListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // Has to come before the Draw methods, which take their places from the map.
    BuildBlockRectHash(option, index);
    // The view paints its other rows with the same painter: it gets it back as it came.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The clip follows the rounded outline of the whole view, so rows at its corners do not paint
    // over the curve. ReplaceClip drops the clip path set before; the restore at the end brings it
    // back.
    if (view_ && ui_params_.view_clip_radius_ > 0) {
        const int r = ui_params_.view_clip_radius_;
        painter->setClipping(true);
        painter->setClipPath(GetRoundedRectPath(QRectF(view_->rect()), BorderRadiusParams{r, r, r, r}),
                             Qt::ReplaceClip);
    }
    // Drawing order is stacking order: the background would cover anything drawn before it, and
    // the badge ends up on top.
    DrawBackground(painter, option, index);
    DrawCheckbox(painter, option, index);
    DrawIconLeft(painter, option, index);
    DrawText(painter, option, index);
    DrawIconRight(painter, option, index);
    DrawBadge(painter, option, index);
    painter->restore();
}

QSize GameLocateListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), row_height_);
}

// Picks the fill by rising priority: base, hover, selected, then disabled. Empty colour strings
// leave the earlier choice, so a selected row without a colour of its own keeps its hover colour.
// The disabled colour applies only if the model asks for it through DisabledBackgroundRole.
void GameLocateListItemDelegate::DrawBackground(QPainter *painter, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    const UiParams &p = ui_params_;
    QColor fill(Qt::transparent);
    takeColour(fill, p.item_background_color_);
    if (hasState(option, QStyle::State_MouseOver))
        takeColour(fill, p.item_hover_color_);
    if (hasState(option, QStyle::State_Selected))
        takeColour(fill, p.item_selected_color_);
    if (!hasState(option, QStyle::State_Enabled) && index.data(DisabledBackgroundRole).toBool())
        fill = QColor(p.item_disabled_color_);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(blockRect(BlockBackground), p.item_radius_, p.item_radius_, Qt::AbsoluteSize);
    if (p.item_border_width_ > 0 && !p.item_border_color_.isEmpty()) {
        const QColor border = ParseColorRgba(p.item_border_color_);
        if (border.isValid())
            strokeBorder(painter, border, p.item_border_width_);
    }
    // Drawn after the ordinary border and along the same line, so it covers that one.
    if (hasState(option, QStyle::State_Selected) && p.item_selected_border_width_ > 0
        && !p.item_selected_border_color_.isEmpty()) {
        // QColor reads this string itself, so with eight digits the alpha stands first, other than
        // in item_border_color_.
        const QColor border(p.item_selected_border_color_);
        if (border.isValid())
            strokeBorder(painter, border, p.item_selected_border_width_);
    }
    painter->restore();
}

// Changes pen and brush without saving them; DrawBackground, which calls it, saves and restores
// around it.
void GameLocateListItemDelegate::strokeBorder(QPainter *painter, const QColor &colour, int width) const
{
    painter->setPen(QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the middle of the line on pixel centres, so a border of width 1
    // fills whole pixels and stays inside the row.
    const QRectF rect = QRectF(blockRect(BlockBackground)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->drawRoundedRect(rect, ui_params_.item_radius_, ui_params_.item_radius_, Qt::AbsoluteSize);
}

// The tick follows the row's selection, not a value from the model.
void GameLocateListItemDelegate::DrawCheckbox(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    if (!index.data(CheckboxRole).isValid())
        return;
    IconParams icon;
    icon.icon_path_ = hasState(option, QStyle::State_Selected) ? QStringLiteral(":/kite_components/svgs/checked.svg")
                                                               : QStringLiteral(":/kite_components/svgs/unchecked.svg");
    icon.size_ = ui_params_.checkbox_size_;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawImage(blockRect(BlockCheckbox), GetImageFromSvg(icon));
    painter->restore();
}

// Later states win: hover, then selected, then disabled, each only if the model has an image for
// it. Without a normal image nothing is drawn, even if a variant exists.
void GameLocateListItemDelegate::DrawIconLeft(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    QImage image = index.data(IconLeftRole).value<QImage>();
    if (image.isNull())
        return;
    // hovered_block_ is one value for the whole list, so the mouse-over state is needed to limit
    // it to the row under the mouse.
    if (hasState(option, QStyle::State_MouseOver) && hovered_block_ == BlockIconLeft)
        takeImage(image, index, IconLeftHoverRole);
    if (hasState(option, QStyle::State_Selected))
        takeImage(image, index, IconLeftSelectedRole);
    if (!hasState(option, QStyle::State_Enabled))
        takeImage(image, index, IconLeftDisabledRole);
    painter->save();
    drawIcon(painter, image, ui_params_.icon_left_size_, blockRect(BlockIconLeft));
    painter->restore();
}

// Follows the same order of states as DrawIconLeft.
void GameLocateListItemDelegate::DrawIconRight(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    QImage image = index.data(IconRightRole).value<QImage>();
    const QRect target = blockRect(BlockIconRight);
    if (image.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    if (hasState(option, QStyle::State_MouseOver) && hovered_block_ == BlockIconRight)
        takeImage(image, index, IconRightHoverRole);
    if (hasState(option, QStyle::State_Selected))
        takeImage(image, index, IconRightSelectedRole);
    if (!hasState(option, QStyle::State_Enabled))
        takeImage(image, index, IconRightDisabledRole);
    painter->save();
    // Scaled at the check box's size, then stretched over the block.
    drawIcon(painter, image, ui_params_.checkbox_size_, target);
    painter->restore();
}

// The badge counts as part of the text, so title and path do not change colour as the mouse passes
// between the two.
bool GameLocateListItemDelegate::textActive(const QStyleOptionViewItem &option) const
{
    const bool hovered = hasState(option, QStyle::State_MouseOver)
                         && (hovered_block_ == BlockText || hovered_block_ == BlockBadge);
    return hovered || hasState(option, QStyle::State_Selected);
}

// Starts from white, so a row with no colours set still has a readable pen; the disabled colour is
// applied last and beats the active one.
QColor GameLocateListItemDelegate::titleColour(const QStyleOptionViewItem &option) const
{
    const UiParams &p = ui_params_;
    QColor colour(Qt::white);
    takeColour(colour, p.title_color_);
    if (textActive(option))
        takeColour(colour, p.title_active_color_);
    if (!hasState(option, QStyle::State_Enabled))
        takeColour(colour, p.title_disabled_color_);
    return colour;
}

// Draws the title, the tag right after it and the path below. The tag's room is taken off the
// title before eliding, so a long title is shortened and the tag is not.
void GameLocateListItemDelegate::DrawText(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const QRect text = blockRect(BlockText);
    if (text.width() <= 0 || text.height() <= 0)
        return;
    const UiParams &p = ui_params_;
    const TextLines lines = textLines(p, index, text);
    const QFont titleFont = MakeFont(400, p.title_font_size_);
    const QFontMetrics titleMetrics(titleFont);
    // The 6 is the gap between title and tag and must match the one used for px below. A text
    // block 200 wide with a tag of 40 leaves 154 for the title.
    const int available = std::max(0, text.width() - (lines.tagWidth > 0 ? lines.tagWidth + 6 : 0));
    const QString title = titleMetrics.elidedText(index.data(TitleRole).toString(), Qt::ElideRight, available);
    const QColor colour = titleColour(option);

    painter->save();
    painter->setFont(titleFont);
    painter->setPen(colour);
    // Centres the title on the first line, which is higher than the title if the tag is.
    painter->drawText(QRect(text.left(), lines.top + (lines.firstLine - lines.titleHeight) / 2, available,
                            lines.titleHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, title);

    if (lines.tagWidth >= 1) {
        // Places the tag behind the title as drawn. In a block from 0 to 199 with a title filling
        // its 154, px is 160; since 160 + 40 passes 199, the tag moves back to 159 and just fits.
        int px = text.left() + std::min(titleMetrics.horizontalAdvance(title), available) + 6;
        if (px + lines.tagWidth > text.right())
            px = std::max(text.left(), text.right() - lines.tagWidth);
        // Fails only if the block is too narrow for the tag even at its left edge; the tag is then
        // left out.
        if (px + lines.tagWidth <= text.right()) {
            const QRect pill(px, lines.top + (lines.firstLine - lines.tagHeight) / 2, lines.tagWidth, lines.tagHeight);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(pill), p.tag_radius_, p.tag_radius_);
            painter->setPen(Qt::NoPen);
            painter->fillPath(shape, QColor(p.tag_background_color_));
            painter->setFont(MakeFont(400, p.tag_font_size_));
            painter->setPen(QColor(p.tag_text_color_));
            painter->drawText(pill, Qt::AlignCenter, lines.tag);
            painter->restore();
        }
    }

    const QString path = index.data(PathRole).toString();
    if (!path.isEmpty()) {
        // The same sum as in GetPathRect; change both together.
        const QRect line(text.left(), lines.top + lines.firstLine + lines.spacing, text.width(), lines.pathHeight);
        // The path takes the title's colour unless it has one of its own.
        QColor pathColour = colour;
        takeColour(pathColour, p.path_color_);
        if (textActive(option))
            takeColour(pathColour, p.path_active_color_);
        const QFont pathFont = MakeFont(400, p.path_font_size_);
        painter->setFont(pathFont);
        painter->setPen(pathColour);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(pathFont).elidedText(path, Qt::ElideRight, line.width()));
    }
    painter->restore();
}

void GameLocateListItemDelegate::DrawBadge(QPainter *painter, const QStyleOptionViewItem &,
                                           const QModelIndex &index) const
{
    // Trimmed as in BuildBlockRectHash, so a badge of blanks gets neither room nor drawing.
    const QString badge = index.data(BadgeRole).toString().trimmed();
    const QRect rect = blockRect(BlockBadge);
    if (badge.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const UiParams &p = ui_params_;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(MakeFont(500, p.badge_font_size_));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), p.badge_radius_, p.badge_radius_);
    // Text that gives no valid colour is replaced by a faint white, alpha 10 of 255.
    QColor fill = ParseColorRgba(p.badge_background_color_);
    if (!fill.isValid())
        fill = QColor(255, 255, 255, 10);
    painter->setPen(Qt::NoPen);
    painter->fillPath(shape, fill);
    // Goes between fill and text: the fill would hide it, and it must not tint the letters.
    DrawInnerGlow(painter, shape, QRectF(rect), p.badge_radius_, ParseColorRgba(p.badge_glow_color_),
                  p.badge_glow_width_);
    QColor textColour(p.badge_text_color_);
    if (!textColour.isValid())
        textColour = QColor(QStringLiteral("#FED171"));
    painter->setPen(textColour);
    painter->drawText(rect, Qt::AlignCenter, badge);
    painter->restore();
}

// Draws up to count outlines, each one pixel further in and fainter than the last. With count 3
// and an alpha of 0.8 they get 0.6, 0.4 and 0.2. An invalid or fully transparent colour turns the
// glow off.
void GameLocateListItemDelegate::DrawInnerGlow(QPainter *painter, const QPainterPath &path, const QRectF &rect,
                                               int radius, const QColor &colour, int count)
{
    if (!colour.isValid() || colour.alpha() == 0 || count <= 0)
        return;
    const qreal alpha = colour.alphaF();
    painter->save();
    // Takes the place of the view's rounded clip until the restore, keeping the lines within the
    // badge shape.
    painter->setClipPath(path, Qt::ReplaceClip);
    painter->setBrush(Qt::NoBrush);
    for (int i = 1; i <= count; ++i) {
        const QRectF ring = rect.adjusted(i, i, -i, -i);
        // Later rings are smaller still, so the loop can end here.
        if (ring.width() < 2.0 || ring.height() < 2.0)
            break;
        // Corners tighten as the rings shrink, down to 1: a radius of 4 gives 3.15 for the first
        // ring and 2.3 for the second.
        const qreal corner = std::max(radius - 0.85 * i, 1.0);
        QColor shade = colour;
        shade.setAlphaF(float(qreal(count + 1 - i) / qreal(count + 1) * alpha));
        painter->setPen(QPen(QBrush(shade), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawRoundedRect(ring, corner, corner);
    }
    painter->restore();
}

// Tracks the mouse over a row and passes each event on to the base class afterwards, whose answer
// is returned; nothing is consumed here.
bool GameLocateListItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The block comes from the last mouse move, not from the position of the press.
        if (view_ && hovered_block_ != pressed_block_) {
            pressed_block_ = hovered_block_;
            repaintRow(index);
        }
        break;
    case QEvent::MouseMove: {
        // The map may still hold the row painted last, so it is rebuilt for this one before the
        // hit test.
        BuildBlockRectHash(option, index);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const ItemBlockType block = GetBlockType(mouse->position().toPoint(), option, index);
        if (view_) {
            hovered_block_ = block;
            // update() only schedules a paint, so the map still describes this row when the signal
            // below reads it.
            repaintRow(index);
        }
        const QRect text = blockRect(BlockText);
        const bool full = IsPathFullyDisplayed(index, text);
        // If the path is cut, the rectangle sent is that of the path line, otherwise the whole
        // row; the last argument tells the receiver which of the two it got.
        emit sgMouseMove(index, full ? option.rect : GetPathRect(index, text), blockRect(BlockBackground), block,
                         full);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (view_) {
            pressed_block_ = 0;
            repaintRow(index);
        }
        // Names the block of the last mouse move as well; the release position is not tested
        // again.
        emit sgMouseButtonRelease(index, hovered_block_);
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Does nothing without a view or with an invalid index, so callers need not check the index.
void GameLocateListItemDelegate::repaintRow(const QModelIndex &index) const
{
    if (view_ && index.isValid())
        view_->update(index);
}

} // namespace kite_components

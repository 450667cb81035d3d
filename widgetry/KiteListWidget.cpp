/*
 * A list of checkable buttons stacked in a scroll area, offering part of the QListWidget
 * interface. Each row pairs an item object with a button, and the button's id in the exclusive
 * group is the row's index. The item style setters store a value and then restyle the existing
 * rows, so they can be called before or after addItem(). Changes that affect size end in
 * UpdateScrollContentGeometry(), which sizes the container and then the rows inside it. A click
 * arrives in OnRowClicked() and a call from code in setCurrentRow(); both update m_currentRow
 * before emitting currentRowChanged.
 */
#include "KiteListWidget.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidgetItem.h"
#include "KiteScrollArea.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kite_components {

namespace {

// Given as a maximum width or height to lift the limit left by an earlier setFixedWidth() or
// setFixedHeight().
constexpr int kNoMaximum = 16777215;
// Room left for the overlay bar when the rows are taller than the viewport.
constexpr int kScrollBarRoom = 13;

using CS = KiteButton::CommonState;

// The button paint entries one row state stands for. Disabled names two entries of the same
// button state, which one map cannot hold.
QList<KiteButton::StateMap> buttonEntries(KiteListWidget::ItemState state)
{
    switch (state) {
    case KiteListWidget::Normal:
        return {{{CS::Normal, Qt::Unchecked}, {CS::Hover, Qt::Unchecked},
                 {CS::Pressed, Qt::Unchecked}, {CS::Disabled, Qt::Unchecked}}};
    case KiteListWidget::Hover:
        return {{{CS::Hover, Qt::Unchecked}, {CS::Pressed, Qt::Unchecked}}};
    case KiteListWidget::Selected:
        return {{{CS::Normal, Qt::Checked}, {CS::Hover, Qt::Checked},
                 {CS::Pressed, Qt::Checked}, {CS::Disabled, Qt::Checked}}};
    case KiteListWidget::Disabled:
        return {{{CS::Disabled, Qt::Unchecked}}, {{CS::Disabled, Qt::Checked}}};
    }
    return {};
}

// A later row state overwrites what an earlier one set on the same button entry.
constexpr KiteListWidget::ItemState kApplyOrder[] = {KiteListWidget::Normal,
                                                     KiteListWidget::Selected,
                                                     KiteListWidget::Hover,
                                                     KiteListWidget::Disabled};

// Keeps the horizontal part of the text alignment and centres vertically: AlignRight with AlignTop
// becomes AlignRight with AlignVCenter. Anything neither right nor centred counts as left.
Qt::Alignment layoutAlignment(Qt::Alignment text)
{
    if (text & Qt::AlignRight)
        return Qt::AlignRight | Qt::AlignVCenter;
    if (text & Qt::AlignHCenter)
        return Qt::AlignCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

// The row owns its item, while the button belongs to the scroll content widget, so the QPointer
// may turn null before the row goes.
struct KiteListWidget::Row
{
    std::unique_ptr<KiteListWidgetItem> item;
    QPointer<KiteIconTextButton> button;
};

KiteListWidget::KiteListWidget(QWidget *parent)
    : KiteFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_scrollArea = new KiteScrollArea(this);
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);

    m_scrollContent = new QWidget;
    m_scrollContent->setObjectName(QStringLiteral("KiteListWidget_scroll_content"));
    m_scrollContent->setAutoFillBackground(false);
    m_contentLayout = new QVBoxLayout(m_scrollContent);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With this constraint, activating the layout can resize the container to its own hint, which
    // is why UpdateScrollContentGeometry() activates it first and sets the wanted size afterwards.
    m_contentLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scrollArea->setWidget(m_scrollContent);
    layout->addWidget(m_scrollArea);

    m_buttonGroup = new QButtonGroup(this);
    // Exclusivity comes from this group, so checking one row unchecks the previous one, and
    // clicking the checked row does not uncheck it.
    m_buttonGroup->setExclusive(true);
    connect(m_buttonGroup, &QButtonGroup::idClicked, this, &KiteListWidget::OnRowClicked);
}

// Runs while the scroll area, layout and group still exist, since QWidget deletes its children
// after this body; clear() needs them.
KiteListWidget::~KiteListWidget()
{
    clear();
}

// Appends a row and, if the list was empty, selects it. The item object gets the button pointer,
// so the button has to be created first.
void KiteListWidget::addItem(const QString &text)
{
    auto *button = new KiteIconTextButton(m_scrollContent);
    button->setCheckable(true);
    // Otherwise buttons sharing a parent would exclude one another by themselves, in competition
    // with the group.
    button->setAutoExclusive(false);
    button->setAutoFillBackground(false);
    button->setFlat(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto row = std::make_unique<Row>();
    row->item = std::make_unique<KiteListWidgetItem>(text, this, button);
    row->button = button;
    m_items.push_back(std::move(row));

    // The button fits itself to its text whenever the text changes (a new item text, a new
    // language); the row then gets its list height and width back.
    connect(button->GetTextLabel(), &KiteLabel::SignalSizeHintChanged, this,
            [this, button] { RefitRow(button); });

    // The row is already in m_items, so count() - 1 is its index. Rows are appended and removed
    // only together, so ids and indices stay in step.
    m_buttonGroup->addButton(button, count() - 1);
    m_contentLayout->addWidget(button, 0, Qt::AlignTop);
    // Comes after the connection above, so a size change caused by the first text also reaches
    // RefitRow().
    button->SetText(text);
    ApplyStyleToButton(button);
    UpdateScrollContentGeometry();

    // Emits currentRowChanged(0) from inside addItem(), so a connected slot may run while the
    // caller is still adding rows.
    if (count() == 1 && m_currentRow == -1)
        setCurrentRow(0);
}

// Removes the rows and resets the current row to -1 without emitting currentRowChanged. The next
// addItem() selects row 0 again and does emit it.
void KiteListWidget::clear()
{
    for (const auto &row : m_items) {
        KiteIconTextButton *button = row->button;
        if (!button)
            continue;
        // Deletion is deferred, so the button must leave the group and the layout now; otherwise
        // its id would clash with that of a new row and it would still take up space.
        m_buttonGroup->removeButton(button);
        m_contentLayout->removeWidget(button);
        button->hide();
        // Later, not now: clear() may run from a slot of this very button's click.
        button->deleteLater();
    }
    m_items.clear();
    m_currentRow = -1;
    UpdateScrollContentGeometry();
}

int KiteListWidget::count() const
{
    return int(m_items.size());
}

// The list keeps ownership of the item, and the pointer is dangling after clear(). An index out of
// range gives nullptr.
QListWidgetItem *KiteListWidget::item(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    return m_items[size_t(row)]->item.get();
}

// An index out of range is ignored, so -1 does not clear the selection. Choosing the row that is
// already current checks its button again but emits nothing.
void KiteListWidget::setCurrentRow(int row)
{
    if (row < 0 || row >= count())
        return;
    QAbstractButton *button = m_buttonGroup->button(row);
    if (!button)
        return;
    {
        // Silences the group's own signals during the change. The button is still checked and the
        // previous one unchecked, as that does not depend on them.
        const QSignalBlocker blocker(m_buttonGroup);
        button->setChecked(true);
    }
    const int previous = m_currentRow;
    m_currentRow = row;
    if (row != previous)
        Q_EMIT currentRowChanged(row);
}

void KiteListWidget::setSpacing(int spacing)
{
    SetItemSpacing(spacing);
}

void KiteListWidget::OnRowClicked(int id)
{
    // The group also reports clicks on the row that is already checked; these are not a change.
    if (id == m_currentRow)
        return;
    m_currentRow = id;
    Q_EMIT currentRowChanged(id);
}

void KiteListWidget::SetBackgroundColorParams(const QString &color)
{
    m_backgroundColorParams = color;
    KiteFrame::SetBackgroundColorParams(color);
    SyncChromeBackground();
    // Unselected rows without a background of their own show this colour.
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetBorderColorParams(const QString &color)
{
    m_borderColorParams = color;
    KiteFrame::SetBorderColorParams(color);
}

void KiteListWidget::SetBorderWidth(int width)
{
    m_borderWidth = std::max(0, width);
    KiteFrame::SetBorderWidth(m_borderWidth);
}

void KiteListWidget::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    KiteFrame::SetBorderRadius(radius);
}

void KiteListWidget::SetBorderRadius(int radius)
{
    SetBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteListWidget::SetContentsMargins(const QMargins &margins)
{
    m_contentsMargins = margins;
    m_contentLayout->setContentsMargins(margins);
    UpdateScrollContentGeometry();
}

// Anything below 1 becomes 0, so a negative value does not reach the layout, where -1 would mean
// the style's default spacing.
void KiteListWidget::SetItemSpacing(int spacing)
{
    m_itemSpacing = spacing < 1 ? 0 : spacing;
    m_contentLayout->setSpacing(m_itemSpacing);
    UpdateScrollContentGeometry();
}

void KiteListWidget::SetFontFamily(const QString &family)
{
    m_fontFamily = family;
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetFontSize(int pixelSize)
{
    m_fontSize = std::max(0, pixelSize);
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetFontWeight(int weight)
{
    m_fontWeight = std::max(0, weight);
    ApplyStyleToAllButtons();
}

// Zero, and any negative value, means no fixed height: ApplyItemLayout() then lifts the limits and
// lets the button choose.
void KiteListWidget::SetItemHeight(int height)
{
    m_itemHeight = std::max(0, height);
    ApplyItemLayout();
}

void KiteListWidget::SetItemPadding(const QMargins &padding)
{
    m_itemPadding = padding;
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetItemBackgroundColorParams(const QString &color)
{
    SetItemBackgroundColorParams(Normal, color);
}

void KiteListWidget::SetItemBackgroundColorParams(ItemState state, const QString &color)
{
    m_itemBackgroundColorParams.insert(state, color);
    ApplyStyleToAllButtons();
}

// Stored apart from SetItemBackgroundColorParams() and stronger: for the same state, a non-empty
// colour given here wins, whichever was called last.
void KiteListWidget::SetItemBackground(ItemState state, const QString &color)
{
    m_itemBackgrounds.insert(state, color);
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetItemTextColorParams(const QString &color)
{
    SetItemTextColorParams(Normal, color);
}

void KiteListWidget::SetItemTextColorParams(ItemState state, const QString &color)
{
    m_itemTextColors.insert(state, color);
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetItemBorderColorParams(const QString &color)
{
    SetItemBorderColorParams(Normal, color);
}

void KiteListWidget::SetItemBorderColorParams(ItemState state, const QString &color)
{
    m_itemBorderColors.insert(state, color);
    ApplyStyleToAllButtons();
}

// Restyles the rows, so border colours stored while the width was 0 are applied once it becomes
// positive.
void KiteListWidget::SetItemBorderWidth(int width)
{
    m_itemBorderWidth = std::max(0, width);
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetItemBorderRadius(const BorderRadiusParams &radius)
{
    m_itemBorderRadius = radius;
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetItemBorderRadius(int radius)
{
    SetItemBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteListWidget::SetItemTextAlignment(Qt::Alignment alignment)
{
    m_itemTextAlignment = alignment;
    ApplyStyleToAllButtons();
}

void KiteListWidget::SetScrollBarWidth(int width)
{
    m_scrollBarWidth = std::max(0, width);
    SyncScrollBarStyle();
}

void KiteListWidget::SetScrollBarBackgroundColorParams(const QString &color)
{
    m_scrollBarBackgroundColorParams = color;
    SyncScrollBarStyle();
}

void KiteListWidget::SetScrollBarHandleColorParams(const QString &color)
{
    m_scrollBarHandleColorParams = color;
    SyncScrollBarStyle();
}

void KiteListWidget::SetScrollBarHandleMinHeight(int height)
{
    m_scrollBarHandleMinHeight = std::max(0, height);
    SyncScrollBarStyle();
}

void KiteListWidget::SetScrollBarHandleBorderRadius(int radius)
{
    m_scrollBarHandleBorderRadius = std::max(0, radius);
    SyncScrollBarStyle();
}

void KiteListWidget::SetScrollBarHideArrows(bool hide)
{
    m_scrollBarHideArrows = hide;
    SyncScrollBarStyle();
}

void KiteListWidget::setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    m_scrollArea->setHorizontalScrollBarPolicy(policy);
}

void KiteListWidget::setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    m_scrollArea->setVerticalScrollBarPolicy(policy);
}

void KiteListWidget::resizeEvent(QResizeEvent *event)
{
    KiteFrame::resizeEvent(event);
    UpdateScrollContentGeometry();
}

// The viewport may not have its real size until the widget is shown, so widths worked out while
// adding rows are computed again here.
void KiteListWidget::showEvent(QShowEvent *event)
{
    KiteFrame::showEvent(event);
    UpdateScrollContentGeometry();
}

void KiteListWidget::ApplyStyleToAllButtons()
{
    for (const auto &row : m_items)
        ApplyStyleToButton(row->button);
}

// Applies the stored settings to one button, general ones first and particular ones over them. The
// width comes last, once font, padding and height are in place.
void KiteListWidget::ApplyStyleToButton(KiteIconTextButton *button)
{
    if (!button)
        return;
    ApplyFont(button);
    button->SetLayoutMargins(m_itemPadding);

    // The list's own colour fills the unchecked entries when Normal has no entry in either map. It
    // must precede the state colours: with just a Hover colour set, hovered and pressed rows show
    // that one, and normal and disabled rows show the list's.
    if (!m_itemBackgrounds.contains(Normal) && !m_itemBackgroundColorParams.contains(Normal)
        && !m_backgroundColorParams.isEmpty())
        button->SetBackgroundColorParams(buttonEntries(Normal).constFirst(), m_backgroundColorParams);
    ApplyStateColours(button, m_itemBackgrounds, m_itemBackgroundColorParams,
                      &KiteIconTextButton::SetBackgroundColorParams);

    ApplyStateColours(button, m_itemTextColors, {}, &KiteIconTextButton::SetTextColorParams);
    // Checked buttons have entries of their own, so without a Selected colour they would not
    // follow the Normal text colour.
    if (!m_itemTextColors.contains(Selected) && m_itemTextColors.contains(Normal))
        button->SetTextColorParams(buttonEntries(Selected).constFirst(), m_itemTextColors.value(Normal));

    button->SetBorderWidth(m_itemBorderWidth);
    if (m_itemBorderWidth > 0)
        ApplyStateColours(button, m_itemBorderColors, {}, &KiteIconTextButton::SetBorderColorParams);
    button->SetBorderRadius(m_itemBorderRadius);

    if (m_itemHeight > 0)
        button->setFixedHeight(m_itemHeight);
    button->UpdatePaintParams();
    button->UpdateSubWidgetsPaintParams();
    ApplyItemButtonWidth(button);
}

// With a size set, a missing weight becomes 500 and the family comes from the list if it has one.
// With just a family set, the label's present font is kept apart from its family, and m_fontWeight
// is not used. With neither, the button's font is left alone.
void KiteListWidget::ApplyFont(KiteIconTextButton *button)
{
    KiteLabel *label = button->GetTextLabel();
    // The row's label takes the language's family on every font change and language change;
    // a family set on the list is pinned on the label so that it wins over the language's.
    if (label)
        label->SetPinnedFamily(m_fontFamily);
    if (m_fontSize > 0) {
        const QFont::Weight weight = QFont::Weight(m_fontWeight > 0 ? m_fontWeight : 500);
        if (m_fontFamily.isEmpty()) {
            button->SetBaseFont(m_fontSize, weight);
        } else {
            QFont font(m_fontFamily);
            font.setPixelSize(m_fontSize);
            font.setWeight(weight);
            button->SetBaseFont(font);
        }
    } else if (!m_fontFamily.isEmpty() && label) {
        QFont font = label->GetFont();
        font.setFamily(m_fontFamily);
        button->SetBaseFont(font);
    }
}

// For each state the primary map is tried first, then the fallback. If both are empty the state is
// skipped and the button keeps the colour it had, so an empty string does not reset it.
void KiteListWidget::ApplyStateColours(KiteIconTextButton *button, const StateColours &primary,
                                       const StateColours &fallback, ButtonSetter setter)
{
    for (ItemState state : kApplyOrder) {
        QString colour = primary.value(state);
        if (colour.isEmpty())
            colour = fallback.value(state);
        if (colour.isEmpty())
            continue;
        for (const KiteButton::StateMap &entries : buttonEntries(state))
            (button->*setter)(entries, colour);
    }
}

void KiteListWidget::ApplyItemButtonWidth(KiteIconTextButton *button)
{
    // Before the container has a width there is nothing to fit to; UpdateScrollContentGeometry()
    // calls this again for the rows once it has set one.
    if (!button || !m_scrollContent || m_scrollContent->width() <= 0)
        return;
    // The rows fill the container inside its margins, so none reaches past its right edge.
    const QMargins m = m_contentLayout->contentsMargins();
    // A container 300 wide with margins of 10 on both sides gives rows of 280; margins wider than
    // the container give 0.
    const int width = std::max(0, m_scrollContent->width() - m.left() - m.right());
    button->setMinimumWidth(0);
    button->setMaximumWidth(kNoMaximum);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedWidth(width);
    KiteLabel *label = button->GetTextLabel();
    if (!label)
        return;
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (auto *layout = qobject_cast<QHBoxLayout *>(button->layout())) {
        // The label takes the spare width in the row, so its alignment has room to show.
        layout->setStretchFactor(label, 1);
        layout->setAlignment(label, layoutAlignment(m_itemTextAlignment));
    }
    label->setAlignment(m_itemTextAlignment);
}

// Puts back what the button changed when it fitted itself to a new text. The container is not
// measured again here.
void KiteListWidget::RefitRow(KiteIconTextButton *button)
{
    if (m_itemHeight > 0)
        button->setFixedHeight(m_itemHeight);
    ApplyItemButtonWidth(button);
}

void KiteListWidget::ApplyItemLayout()
{
    for (const auto &row : m_items) {
        KiteIconTextButton *button = row->button;
        if (!button)
            continue;
        if (m_itemHeight == 0) {
            // An earlier setFixedHeight() set both the minimum and the maximum, so both have to be
            // released.
            button->setMinimumHeight(0);
            button->setMaximumHeight(kNoMaximum);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else {
            button->setFixedHeight(m_itemHeight);
        }
    }
    UpdateScrollContentGeometry();
}

// Sizes the container to the height of the rows and the width of the viewport. For a viewport of
// 300 by 200, five rows of 50 without spacing or margins need 250, so the width becomes 300 - 13 =
// 287; four such rows fit exactly and keep 300.
void KiteListWidget::UpdateScrollContentGeometry()
{
    if (!m_scrollArea || !m_scrollContent || !m_contentLayout)
        return;
    // Brings the layout up to date first, so that the size hint counts rows just added or removed.
    m_contentLayout->activate();
    const QSize hint = m_contentLayout->sizeHint();
    const QWidget *viewport = m_scrollArea->viewport();
    int width = viewport->width();
    if (hint.height() > viewport->height())
        width -= kScrollBarRoom;
    // Happens when the viewport has no width yet, or has no more than the room kept for the bar;
    // the rows' own preferred width is used instead.
    if (width <= 0)
        width = hint.width();
    m_scrollContent->setFixedSize(width, hint.height());
    for (const auto &row : m_items)
        ApplyItemButtonWidth(row->button);
}

// An empty colour becomes an explicit "transparent", which replaces a colour set earlier on the
// scroll area and its content.
void KiteListWidget::SyncChromeBackground()
{
    const QString colour = m_backgroundColorParams.isEmpty() ? QStringLiteral("transparent")
                                                             : m_backgroundColorParams;
    m_scrollArea->SetChromeBackgroundColorParams(colour);
    m_scrollContent->setStyleSheet(QStringLiteral("background-color:%1;border:none;").arg(colour));
}

// Sends the whole set whichever value changed, so the first scroll bar setter called also applies
// the stored values of the others.
void KiteListWidget::SyncScrollBarStyle()
{
    m_scrollArea->SetScrollBarWidth(m_scrollBarWidth);
    m_scrollArea->SetScrollBarBackgroundColorParams(m_scrollBarBackgroundColorParams);
    m_scrollArea->SetScrollBarHandleColorParams(m_scrollBarHandleColorParams);
    m_scrollArea->SetScrollBarHandleMinHeight(m_scrollBarHandleMinHeight);
    m_scrollArea->SetScrollBarHandleBorderRadius(m_scrollBarHandleBorderRadius);
    m_scrollArea->SetScrollBarHideArrows(m_scrollBarHideArrows);
}

} // namespace kite_components

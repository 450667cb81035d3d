/*
 * Implements a self-painted combo box with an optional edit field, a clear button and a separate
 * popup that lists the rows. The box owns the rows, the selection and all look settings; the popup
 * gets its look as one snapshot from GetPopupLook and reports back through the OnPopup methods.
 * Methods that change the selection update every member first and emit signals last, so that slots
 * find a consistent box. Changes that affect the space for text go through RefreshChromeLayout,
 * which places the edit field and the clear button and announces the new size hint.
 */
#include "KiteComboBox.h"

#include "ColorStrings.h"
#include "KiteComboBoxPopup.h"
#include "KiteDrawing.h"
#include "KiteIconButton.h"
#include "KiteLineEditOld.h"
#include "KiteStyleManager.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace kite_components {

namespace {

const QString kClearIcon = QStringLiteral(":/kite_components/svgs/edit_clear.svg");

// A state without an entry uses the Normal one, so a caller needs to set only the states that
// differ. With neither present the result is an empty string.
QString lookup(const KiteComboBox::ColorTable &table, int state)
{
    const auto it = table.constFind(KiteComboBox::State(state));
    if (it != table.constEnd())
        return *it;
    return table.value(KiteComboBox::Normal);
}

// An empty path gives a null pixmap, which PaintArrow takes as nothing to draw. The picture is
// stretched to exactly the given size without keeping its proportions; a size that is not drawable
// leaves it at its natural size.
QPixmap loadPixmap(const QString &path, const QSize &size)
{
    if (path.isEmpty())
        return {};
    QPixmap pixmap(path);
    if (!pixmap.isNull() && ColorStrings::IsDrawableSize(size))
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

// A pixel size of 0 keeps the size of the font passed in, while a weight of 0 means 400, not the
// weight of that font.
QFont styledFont(QFont font, int pixelSize, int weight)
{
    const QFont::Weight w = QFont::Weight(weight > 0 ? weight : 400);
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setWeight(w);
    font.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(font);
    return font;
}

int notNegative(int value)
{
    return value < 0 ? 0 : value;
}

} // namespace

KiteComboBox::KiteComboBox(QWidget *parent) : QWidget(parent), AutoTranslationBase(parent)
{
    // A plain box takes no focus; setEditable switches this when an edit field appears.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The box paints only its rounded shape, so the corners have to show what lies behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);

    m_popup = new KiteComboBoxPopup(this);
    m_popup->hide();

    m_clearButton = new KiteIconButton(this);
    m_clearButton->SetIconPath(kClearIcon);
    m_clearButton->SetBackgroundColorParams(QStringLiteral("transparent"));
    // Were the button to take focus on a click, the edit would lose it and eventFilter would hide
    // the button in the middle of the click.
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->hide();
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        // Clearing the edit reports the empty text through currentTextChanged but leaves the
        // current index as it was.
        if (m_lineEdit)
            m_lineEdit->clear();
        emit clearButtonClicked();
    });

    // The font family depends on the style manager, so the font is built again on a language
    // change; the rows are translated separately in onLanguageChanged.
    connect(KiteStyleManager::Instance(), &KiteStyleManager::sigLanguageChanged, this, [this] {
        ApplyBoxFont();
        update();
        m_popup->update();
    });
    ApplyBoxFont();
    ReloadItemClearPixmap();
}

KiteComboBox::~KiteComboBox()
{
    // The popup reports its hiding to the box; it goes while the box is still whole.
    delete m_popup;
    m_popup = nullptr;
}

// Items and selection ----------------------------------------------------------------------

void KiteComboBox::addItem(const QString &text, bool translate)
{
    // Taken before appending: the first row makes the arrow appear and takes width from the text,
    // which needs a full layout, while later rows can only change the size hint.
    const bool hadItems = !m_items.isEmpty();
    // The two lists run in parallel, one key for each row. An empty key marks a literal text that
    // onLanguageChanged must not touch.
    m_keys << (translate ? text : QString());
    m_items << (translate ? getTr(text, {}) : text);
    if (hadItems)
        updateGeometry();
    else
        RefreshChromeLayout();
    SelectFirstIfNone();
}

void KiteComboBox::addItems(const QList<QString> &texts, bool translate)
{
    if (texts.isEmpty())
        return;
    const bool hadItems = !m_items.isEmpty();
    // Both forms append, so that a translated batch never drops rows the box already holds.
    for (const QString &text : texts) {
        m_keys << (translate ? text : QString());
        m_items << (translate ? getTr(text, {}) : text);
    }
    // A box that already had rows keeps its selection as it is, even when that is none; addItem in
    // the same case would select row 0.
    if (hadItems) {
        updateGeometry();
        return;
    }
    RefreshChromeLayout();
    SelectFirstIfNone();
}

void KiteComboBox::clear()
{
    const bool hadItems = !m_items.isEmpty();
    m_keys.clear();
    m_items.clear();
    if (hadItems)
        RefreshChromeLayout();
    else
        updateGeometry();
    // Hidden even when nothing was selected, as the popup has no rows left to offer.
    m_popup->hide();
    // With no selection there is no change to report, and text typed into an edit field is left
    // alone.
    if (m_currentIndex == -1)
        return;
    m_currentIndex = -1;
    if (m_editable)
        SetEditTextQuietly(QString());
    update();
    emit currentIndexChanged(-1);
    emit currentTextChanged(QString());
}

void KiteComboBox::removeItem(int index)
{
    if (index < 0 || index >= count())
        return;
    const QString removed = m_items.takeAt(index);
    // The key goes with its row, or a language change would bring the row back.
    m_keys.removeAt(index);

    bool indexChanged = false;
    // Removing the current row leaves nothing selected, and no neighbour takes over. Removing a
    // row above it shifts the index: with row 3 current, removing row 1 makes it 2 and reports
    // that, although the selected text is the same.
    if (index == m_currentIndex) {
        m_currentIndex = -1;
        indexChanged = true;
    } else if (index < m_currentIndex) {
        --m_currentIndex;
        indexChanged = true;
    }
    bool editCleared = false;
    // Compares texts and not indexes, so the edit is cleared whenever it shows the removed text,
    // even if the row was not the current one.
    if (m_editable && m_lineEdit && m_lineEdit->text() == removed) {
        SetEditTextQuietly(QString());
        editCleared = true;
    }
    // Has to follow the removal, as the arrow and its reserved width disappear with the last row.
    RefreshChromeLayout();
    if (m_items.isEmpty()) {
        m_popup->hide();
    } else if (m_popup->isVisible()) {
        RelayoutVisiblePopup();
        m_popup->update();
    }
    // The signals come last, when rows, index, edit and popup already agree.
    if (indexChanged)
        emit currentIndexChanged(m_currentIndex);
    if (editCleared)
        emit currentTextChanged(QString());
    emit itemRemoved(removed);
}

void KiteComboBox::setCurrentIndex(int index)
{
    // An index of -1 is valid and clears the selection. Setting the present index again does
    // nothing and emits nothing.
    if (index < -1 || index >= count() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    const QString text = itemText(index);
    if (m_editable)
        SetEditTextQuietly(text);
    update();
    emit currentIndexChanged(index);
    emit currentTextChanged(text);
}

// An editable box takes any text, reports it through the edit's own signal and keeps its index.
// Otherwise the first row with exactly this text is selected, and an unknown text is ignored.
void KiteComboBox::setCurrentText(const QString &text)
{
    if (m_editable && m_lineEdit) {
        m_lineEdit->setText(text);
        return;
    }
    const qsizetype at = m_items.indexOf(text);
    if (at >= 0)
        setCurrentIndex(int(at));
}

QString KiteComboBox::currentText() const
{
    if (m_editable && m_lineEdit)
        return m_lineEdit->text();
    return itemText(m_currentIndex);
}

// Null until the box is made editable for the first time; afterwards the edit is kept, only hidden
// when the box stops being editable.
KiteLineEditOld *KiteComboBox::lineEdit() const
{
    return m_lineEdit;
}

KiteIconButton *KiteComboBox::GetClearButton() const
{
    return m_clearButton;
}

QString KiteComboBox::itemText(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index) : QString();
}

void KiteComboBox::SelectFirstIfNone()
{
    if (m_currentIndex >= 0 || m_items.isEmpty())
        return;
    // Taken now: a slot of the first signal may already have changed the items.
    const QString first = m_items.first();
    m_currentIndex = 0;
    if (m_editable)
        SetEditTextQuietly(first);
    update();
    emit currentIndexChanged(0);
    emit currentTextChanged(first);
}

void KiteComboBox::SetEditTextQuietly(const QString &text)
{
    if (!m_lineEdit)
        return;
    {
        // Blocks textChanged, so that callers emit currentTextChanged themselves and listeners do
        // not hear of one change twice. The blocker also silences the link to
        // UpdateClearButtonVisible, which is why that is called by hand below.
        const QSignalBlocker blocker(m_lineEdit);
        m_lineEdit->setText(text);
    }
    UpdateClearButtonVisible();
}

void KiteComboBox::CreateLineEdit()
{
    m_lineEdit = new KiteLineEditOld(this);
    // Transparent and without a border, so the background and border painted by the box show
    // around the text.
    m_lineEdit->SetBackgroundColorParams(QStringLiteral("transparent"));
    m_lineEdit->SetBorderWidth(0);
    m_lineEdit->SetTextColorParams(QStringLiteral("#EFEFEF"));
    // Typed text is passed straight on as a change of the box's current text.
    connect(m_lineEdit, &QLineEdit::textChanged, this, &KiteComboBox::currentTextChanged);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &KiteComboBox::UpdateClearButtonVisible);
    // Lets eventFilter watch the edit's focus, on which the clear button depends.
    m_lineEdit->installEventFilter(this);
}

void KiteComboBox::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    if (editable) {
        if (!m_lineEdit)
            CreateLineEdit();
        m_lineEdit->show();
        LayoutLineEdit();
        // Focus given to the box goes on to the edit field.
        setFocusProxy(m_lineEdit);
        setFocusPolicy(Qt::StrongFocus);
        if (m_currentIndex >= 0 && m_currentIndex < count())
            m_lineEdit->setText(m_items.at(m_currentIndex));
    } else {
        if (m_lineEdit)
            m_lineEdit->hide();
        setFocusProxy(nullptr);
        setFocusPolicy(Qt::NoFocus);
    }
    LayoutLineEdit();
    LayoutClearButton();
    UpdateClearButtonVisible();
    update();
}

void KiteComboBox::onLanguageChanged(const QString &)
{
    // An edit that shows the current row's text shows it in the new language too; a text the
    // user typed stays as it is.
    const bool editShowsCurrentRow = m_editable && m_lineEdit && m_currentIndex >= 0
                                     && m_lineEdit->text() == itemText(m_currentIndex);
    // Rows without a key are literal texts and stay as they are.
    for (qsizetype i = 0; i < m_items.size() && i < m_keys.size(); ++i) {
        if (!m_keys.at(i).isEmpty())
            m_items[i] = getTr(m_keys.at(i), {});
    }
    if (m_items.isEmpty())
        return;
    if (editShowsCurrentRow)
        SetEditTextQuietly(itemText(m_currentIndex));
    // Translated rows can be wider or narrower, so the size hint has to be announced again.
    RefreshChromeLayout();
    m_popup->update();
    // A box with rows but no selection gets row 0 here as well; otherwise a language change emits
    // nothing from this method.
    SelectFirstIfNone();
}

// Box look ---------------------------------------------------------------------------------

void KiteComboBox::SetBackgroundColorParams(const QString &color)
{
    // Sets just the Normal entry. States with an entry of their own keep it, and the others pick
    // this one up through lookup.
    SetBackgroundColorParams(Normal, color);
}

void KiteComboBox::SetBackgroundColorParams(State state, const QString &color)
{
    m_backgroundColors.insert(state, color);
    update();
}

void KiteComboBox::SetTextColorParams(const QString &color)
{
    SetTextColorParams(Normal, color);
}

void KiteComboBox::SetTextColorParams(State state, const QString &color)
{
    m_textColors.insert(state, color);
    update();
}

void KiteComboBox::SetBorderColorParams(const QString &color)
{
    SetBorderColorParams(Normal, color);
}

void KiteComboBox::SetBorderColorParams(State state, const QString &color)
{
    m_borderColors.insert(state, color);
    update();
}

void KiteComboBox::SetBorderWidth(int width)
{
    // Negative widths become 0. The edit field is inset by the border, so a new width needs a new
    // layout.
    m_borderWidth = notNegative(width);
    RefreshChromeLayout();
}

void KiteComboBox::SetBorderRadius(int radius)
{
    SetBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteComboBox::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_radius = radius;
    update();
}

void KiteComboBox::SetPadding(const QMargins &padding)
{
    m_padding = padding;
    RefreshChromeLayout();
}

void KiteComboBox::SetFontSize(int pixelSize)
{
    // A size of 0 stands for the default font size.
    m_fontSize = notNegative(pixelSize);
    ApplyBoxFont();
    RefreshChromeLayout();
}

void KiteComboBox::SetFontWeight(int weight)
{
    m_fontWeight = notNegative(weight);
    ApplyBoxFont();
    RefreshChromeLayout();
}

void KiteComboBox::SetDownArrowImage(const QString &path)
{
    m_arrowImage = path;
    ReloadArrowPixmaps();
    update();
}

void KiteComboBox::SetDownArrowImageOnPopup(const QString &path)
{
    m_arrowImageOnPopup = path;
    ReloadArrowPixmaps();
    update();
}

void KiteComboBox::SetDownArrowSize(const QSize &size)
{
    m_arrowSize = size;
    ReloadArrowPixmaps();
    // The clear button shares the arrow's size. A size that is not drawable leaves the button's
    // own size alone, and LayoutClearButton hides it instead.
    if (ColorStrings::IsDrawableSize(size)) {
        m_clearButton->SetBaseIconSize(size);
        m_clearButton->setFixedSize(size);
    }
    RefreshChromeLayout();
}

void KiteComboBox::SetDropDownPaddingRight(int padding)
{
    m_dropDownPaddingRight = notNegative(padding);
    RefreshChromeLayout();
}

void KiteComboBox::SetClearButtonVisible(bool visible)
{
    m_clearButtonEnabled = visible;
    RefreshChromeLayout();
}

// Popup and row look -----------------------------------------------------------------------

void KiteComboBox::SetPopupBackgroundColorParams(const QString &color)
{
    // The popup setters store the value and ask for a repaint. Those whose value moves rows or
    // edges, such as the paddings, lay an open popup out again as well.
    m_popupBackground = color;
    m_popup->update();
}

void KiteComboBox::SetPopupBorderColorParams(const QString &color)
{
    m_popupBorderColor = color;
    m_popup->update();
}

void KiteComboBox::SetPopupBorderWidth(int width)
{
    m_popupBorderWidth = notNegative(width);
    m_popup->update();
}

void KiteComboBox::SetPopupBorderRadius(int radius)
{
    SetPopupBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteComboBox::SetPopupBorderRadius(const BorderRadiusParams &radius)
{
    m_popupRadius = radius;
    m_popup->update();
}

void KiteComboBox::SetPopupPadding(const QMargins &padding)
{
    m_popupPadding = padding;
    RelayoutVisiblePopup();
    m_popup->update();
}

void KiteComboBox::SetPopupMaxHeight(int height)
{
    m_popupMaxHeight = notNegative(height);
    RelayoutVisiblePopup();
}

void KiteComboBox::SetPopupMinWidth(int width)
{
    // Read only in ShowPopup, like the top margin and the x offset below, so a new value counts
    // from the next opening.
    m_popupMinWidth = notNegative(width);
}

void KiteComboBox::SetPopupMarginTop(int margin)
{
    m_popupMarginTop = notNegative(margin);
}

void KiteComboBox::SetPopupXOffset(int offset)
{
    // May be negative, which shifts the popup to the left of the box.
    m_popupXOffset = offset;
}

void KiteComboBox::SetPopupFontSize(int pixelSize)
{
    m_popupFontSize = notNegative(pixelSize);
    m_popup->update();
}

void KiteComboBox::SetPopupFontWeight(int weight)
{
    m_popupFontWeight = notNegative(weight);
    m_popup->update();
}

void KiteComboBox::SetItemPadding(const QMargins &padding)
{
    m_itemPadding = padding;
    RelayoutVisiblePopup();
    m_popup->update();
}

void KiteComboBox::SetItemBackgroundColorParams(const QString &color)
{
    SetItemBackgroundColorParams(Normal, color);
}

void KiteComboBox::SetItemBackgroundColorParams(State state, const QString &color)
{
    m_itemBackgroundColors.insert(state, color);
    m_popup->update();
}

void KiteComboBox::SetItemTextColorParams(const QString &color)
{
    SetItemTextColorParams(Normal, color);
}

void KiteComboBox::SetItemTextColorParams(State state, const QString &color)
{
    m_itemTextColors.insert(state, color);
    m_popup->update();
}

void KiteComboBox::SetItemBorderRadius(int radius)
{
    SetItemBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteComboBox::SetItemBorderRadius(const BorderRadiusParams &radius)
{
    m_itemRadius = radius;
    m_popup->update();
}

void KiteComboBox::SetItemFixedHeight(int height)
{
    m_itemFixedHeight = notNegative(height);
    m_popup->update();
}

void KiteComboBox::SetItemFontSize(int pixelSize)
{
    m_itemFontSize = notNegative(pixelSize);
    m_popup->update();
}

void KiteComboBox::SetItemFontWeight(int weight)
{
    m_itemFontWeight = notNegative(weight);
    m_popup->update();
}

void KiteComboBox::SetItemSpacing(int spacing)
{
    m_itemSpacing = notNegative(spacing);
    m_popup->update();
}

void KiteComboBox::SetItemTextAlignment(Qt::Alignment alignment)
{
    m_itemAlignment = alignment;
    m_popup->update();
}

void KiteComboBox::SetItemClearButtonImage(const QString &path)
{
    m_itemClearImage = path;
    ReloadItemClearPixmap();
    m_popup->update();
}

void KiteComboBox::SetItemClearButtonSize(const QSize &size)
{
    m_itemClearSize = size;
    ReloadItemClearPixmap();
    // The width kept free in each row depends on this size, so an open popup is laid out again.
    RelayoutVisiblePopup();
    m_popup->update();
}

void KiteComboBox::SetItemClearButtonVisible(bool visible)
{
    m_itemClearVisible = visible;
    RelayoutVisiblePopup();
    m_popup->update();
}

QString KiteComboBox::ItemBgColorParams(int state) const
{
    return lookup(m_itemBackgroundColors, state);
}

QString KiteComboBox::ItemTextColorParams(int state) const
{
    return lookup(m_itemTextColors, state);
}

// Starts from the box's font: without an item size the rows use the box's size, but without an
// item weight they use 400 and not the box's weight.
QFont KiteComboBox::ItemDrawFont() const
{
    return styledFont(font(), m_itemFontSize, m_itemFontWeight);
}

// Copies the settings into one value, with the fallback to Normal already applied to the row
// colours.
KiteComboBox::PopupLook KiteComboBox::GetPopupLook() const
{
    PopupLook look;
    look.item_font_ = ItemDrawFont();
    look.item_fixed_height_ = m_itemFixedHeight;
    look.item_padding_ = m_itemPadding;
    look.item_spacing_ = m_itemSpacing;
    look.item_alignment_ = m_itemAlignment;
    look.item_radius_ = m_itemRadius;
    // The order fixes the meaning of the look's colour arrays: 0 is Normal, 1 is Hover and 2 is
    // Selected.
    const State states[3] = {Normal, Hover, Selected};
    for (int i = 0; i < 3; ++i) {
        look.item_backgrounds_[i] = ItemBgColorParams(states[i]);
        look.item_texts_[i] = ItemTextColorParams(states[i]);
    }
    look.item_clear_visible_ = m_itemClearVisible;
    look.item_clear_size_ = m_itemClearSize;
    look.item_clear_reserved_width_ = ItemClearButtonReservedWidth();
    look.item_clear_pixmap_ = m_itemClearPixmap;
    look.background_ = m_popupBackground;
    look.border_color_ = m_popupBorderColor;
    look.border_width_ = m_popupBorderWidth;
    look.radius_ = m_popupRadius;
    look.padding_ = m_popupPadding;
    look.max_height_ = m_popupMaxHeight;
    return look;
}

int KiteComboBox::ItemClearButtonReservedWidth() const
{
    return m_itemClearVisible && ColorStrings::IsDrawableSize(m_itemClearSize)
               ? m_itemClearSize.width() + 16
               : 0;
}

// Geometry ---------------------------------------------------------------------------------

void KiteComboBox::ApplyBoxFont()
{
    // Starts from a default font, so a size or weight set back to 0 really goes away; a font given
    // to the widget from outside is replaced too.
    setFont(styledFont(QFont(), m_fontSize, m_fontWeight));
}

bool KiteComboBox::HasArrowSize() const
{
    return ColorStrings::IsDrawableSize(m_arrowSize);
}

// An empty box shows no arrow, which is why adding the first row or removing the last changes the
// layout.
bool KiteComboBox::IsDownArrowVisible() const
{
    return !m_items.isEmpty() && HasArrowSize();
}

// An arrow 12 wide with a right padding of 8 takes 20 pixels.
int KiteComboBox::DownArrowReservedWidth() const
{
    return IsDownArrowVisible() ? m_arrowSize.width() + m_dropDownPaddingRight : 0;
}

// Depends on the settings and not on whether the button shows at the moment, so the text area does
// not jump when the edit gains or loses focus.
int KiteComboBox::ClearButtonReservedWidth() const
{
    if (!m_clearButtonEnabled || !m_editable || !HasArrowSize())
        return 0;
    // Beside the arrow the button needs its width and a gap of 4, so 16 for a width of 12. Alone
    // it takes the arrow's place together with the right padding, 12 + 8 = 20.
    return IsDownArrowVisible() ? m_arrowSize.width() + 4
                                : m_arrowSize.width() + m_dropDownPaddingRight;
}

void KiteComboBox::LayoutLineEdit()
{
    if (!m_editable || !m_lineEdit)
        return;
    const int b = m_borderWidth;
    // A box 200 wide with border 1, side paddings of 10 and 36 reserved for arrow and button
    // leaves the edit 200 - 2 - 20 - 36 = 142 pixels.
    const QRect area = rect()
                           .adjusted(b, b, -b, -b)
                           .marginsRemoved(m_padding)
                           .adjusted(0, 0, -DownArrowReservedWidth() - ClearButtonReservedWidth(), 0);
    m_lineEdit->setGeometry(area);
    if (m_fontSize > 0)
        m_lineEdit->SetBaseFont(m_fontSize, QFont::Weight(m_fontWeight > 0 ? m_fontWeight : 400));
}

void KiteComboBox::LayoutClearButton()
{
    if (!HasArrowSize()) {
        m_clearButton->hide();
        return;
    }
    const int w = m_arrowSize.width();
    const int h = m_arrowSize.height();
    // In a box 200 wide, right() is 199. With size 12 and padding 8 the button starts at 199 - 3 -
    // 8 - 12 - 12 = 164 and ends at 175, four pixels before the arrow at 180. Without an arrow it
    // starts at 180 itself.
    const int x = IsDownArrowVisible()
                      ? rect().right() - 3 - m_dropDownPaddingRight - m_arrowSize.width() - w
                      : rect().right() + 1 - m_dropDownPaddingRight - w;
    // For a height of 32 the centre is 15, so a button 12 high starts at 15 - 6 + 1 = 10 and
    // leaves 10 pixels above and below.
    const int y = rect().center().y() - h / 2 + 1;
    m_clearButton->setGeometry(x, y, w, h);
    m_clearButton->raise();
}

// The button shows only while the edit has the focus and holds text, in an enabled, editable box.
void KiteComboBox::UpdateClearButtonVisible()
{
    const bool show = m_clearButtonEnabled && m_editable && isEnabled() && m_lineEdit
                      && m_lineEdit->hasFocus() && !m_lineEdit->text().isEmpty() && HasArrowSize();
    m_clearButton->setVisible(show);
}

// Common last step after a change to rows, paddings, border, font or arrow size. It relies on the
// members being up to date already.
void KiteComboBox::RefreshChromeLayout()
{
    LayoutLineEdit();
    LayoutClearButton();
    UpdateClearButtonVisible();
    updateGeometry();
    update();
}

void KiteComboBox::ReloadArrowPixmaps()
{
    m_arrowPixmap = loadPixmap(m_arrowImage, m_arrowSize);
    // Without a picture of its own, the open state uses the normal arrow.
    m_arrowPixmapOnPopup = m_arrowImageOnPopup.isEmpty()
                               ? m_arrowPixmap
                               : loadPixmap(m_arrowImageOnPopup, m_arrowSize);
}

void KiteComboBox::ReloadItemClearPixmap()
{
    m_itemClearPixmap = loadPixmap(m_itemClearImage, m_itemClearSize);
}

// A hidden popup needs nothing, since ShowPopup lays it out anyway before showing it.
void KiteComboBox::RelayoutVisiblePopup()
{
    if (m_popup->isVisible() && m_popup->MinimumWidth() > 0)
        m_popup->LayoutPopup(m_popup->MinimumWidth());
}

QSize KiteComboBox::sizeHint() const
{
    const QFontMetrics metrics(font());
    int textWidth = 0;
    for (const QString &item : m_items)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(item));
    // With no rows, or only empty ones, the width of eight letters keeps the box from collapsing.
    if (textWidth < 1)
        textWidth = metrics.horizontalAdvance(QStringLiteral("XXXXXXXX"));
    // Paddings of 10, border 1, 36 reserved and a widest row of 60 give 20 + 2 + 36 + 60 = 118.
    const int width = m_padding.left() + m_padding.right() + 2 * m_borderWidth
                      + DownArrowReservedWidth() + ClearButtonReservedWidth() + textWidth;
    const int arrowHeight = IsDownArrowVisible() ? m_arrowSize.height() : 0;
    const int vertical = m_padding.top() + m_padding.bottom();
    // The taller of text and arrow decides: paddings of 4, a text height of 16 and an arrow of 12
    // give max(24, 20) = 24.
    return {width, std::max(vertical + metrics.height(), vertical + arrowHeight)};
}

QSize KiteComboBox::minimumSizeHint() const
{
    // The same as the hint, so a layout does not squeeze the box below its widest row.
    return sizeHint();
}

// Popup ------------------------------------------------------------------------------------

void KiteComboBox::ShowPopup()
{
    if (m_items.isEmpty())
        return;
    // Set before the popup opens, as it gives the box its pressed look and the arrow its open
    // picture.
    m_popupShown = true;
    update();
    const QPoint at = mapToGlobal(QPoint(m_popupXOffset, height() + m_popupMarginTop));
    // A minimum width above 0 is used as it is, even if smaller than the box; otherwise the popup
    // gets the box's width. The layout comes before the current row is shown and before the popup
    // appears, so it opens at its final size.
    m_popup->LayoutPopup(m_popupMinWidth > 0 ? m_popupMinWidth : width());
    m_popup->ShowCurrentRow();
    m_popup->move(at);
    m_popup->show();
    m_popup->raise();
    m_popup->activateWindow();
}

void KiteComboBox::HidePopup()
{
    m_popup->hide();
    m_popupShown = false;
    update();
}

// Called when the popup has hidden, also when the box did not ask for it. If the flag is already
// down, the look is up to date and no repaint is needed.
void KiteComboBox::OnPopupHidden()
{
    if (!m_popupShown)
        return;
    m_popupShown = false;
    update();
}

void KiteComboBox::OnPopupItemActivated(int row)
{
    if (row < 0 || row >= count())
        return;
    const int old = m_currentIndex;
    // Taken now: a slot of the first signal may already have changed the items.
    const QString text = m_items.at(row);
    m_currentIndex = row;
    m_popupShown = false;
    if (m_editable)
        SetEditTextQuietly(text);
    update();
    // Choosing the current row again is no change, yet activated is still emitted, so listeners
    // can react to every pick.
    if (row != old) {
        emit currentIndexChanged(row);
        emit currentTextChanged(text);
    }
    emit activated(row);
}

void KiteComboBox::OnPopupItemClearClicked(int row)
{
    if (row < 0 || row >= count())
        return;
    HidePopup();
    // Only a request: the row stays until a listener calls removeItem.
    emit itemRemoveRequested(row);
}

// Painting and input -----------------------------------------------------------------------

KiteComboBox::State KiteComboBox::CurrentBoxState() const
{
    // The order sets the priority: disabled beats everything, and an open popup keeps the pressed
    // look after the mouse button is up.
    if (!isEnabled())
        return Disabled;
    if (m_pressed || m_popupShown)
        return Pressed;
    return m_hovered ? Hover : Normal;
}

void KiteComboBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    const State state = CurrentBoxState();
    const QString background = lookup(m_backgroundColors, state);
    if (ColorStrings::Paints(background)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ComboColor(background));
        painter.drawPath(GetRoundedRectPath(QRectF(rect()), m_radius));
    }
    const QString border = lookup(m_borderColors, state);
    if (m_borderWidth > 0 && ColorStrings::Paints(border)) {
        // The stroke is centred on its path, so half the width inwards keeps it inside the widget.
        const qreal half = m_borderWidth * 0.5;
        QPen pen(ColorStrings::ComboColor(border), m_borderWidth, Qt::SolidLine);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(GetRoundedRectPath(QRectF(rect()).adjusted(half, half, -half, -half),
                                            m_radius));
    }
    // In an editable box the edit field, a child widget, draws the text.
    if (!m_editable)
        PaintText(painter, state);
    PaintArrow(painter);
}

void KiteComboBox::PaintText(QPainter &painter, State state)
{
    const QString color = lookup(m_textColors, state);
    const QString text = currentText();
    if (!ColorStrings::Paints(color) || text.isEmpty())
        return;
    QFont textFont = font();
    if (m_fontSize > 0)
        textFont.setPixelSize(m_fontSize);
    if (m_fontWeight > 0)
        textFont.setWeight(QFont::Weight(m_fontWeight));
    textFont.setHintingPreference(QFont::PreferNoHinting);
    // Leaves out the same reserved width as the edit field, so text too long for it ends in an
    // ellipsis before the arrow.
    const QRect area = rect().marginsRemoved(m_padding).adjusted(
        0, 0, -DownArrowReservedWidth() - ClearButtonReservedWidth(), 0);
    painter.setFont(textFont);
    painter.setPen(ColorStrings::ComboColor(color));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(textFont).elidedText(text, Qt::ElideRight, area.width()));
}

void KiteComboBox::PaintArrow(QPainter &painter)
{
    const QPixmap &pixmap = m_popupShown && !m_arrowPixmapOnPopup.isNull() ? m_arrowPixmapOnPopup
                                                                           : m_arrowPixmap;
    if (pixmap.isNull() || !IsDownArrowVisible())
        return;
    // right() is one less than the width, hence the + 1: in a box 200 wide an arrow of 12 with
    // padding 8 starts at 180 and ends 8 pixels before the edge.
    const int x = rect().right() - m_dropDownPaddingRight - m_arrowSize.width() + 1;
    const int y = rect().center().y() - m_arrowSize.height() / 2 + 1;
    painter.drawPixmap(QRect(QPoint(x, y), m_arrowSize), pixmap);
}

void KiteComboBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void KiteComboBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A release whose press closed the open popup (the press went to the popup) must not open
    // it again.
    const bool pressedHere = m_pressed;
    m_pressed = false;
    update();
    const QPoint at = event->position().toPoint();
    // A release outside the box cancels the click, as with an ordinary button.
    if (!pressedHere || !rect().contains(at))
        return;
    // The zone reaches further left than the picture by the right padding: for a width of 200,
    // arrow 12 and paddings 8 and 10 it starts at x 170.
    const bool onArrow = IsDownArrowVisible()
                         && at.x() >= width() - m_arrowSize.width() - m_dropDownPaddingRight
                                          - m_padding.right();
    // Clicks on the edit itself go to that child, so this handles the box area around it: the
    // popup closes and the edit gets the focus. Elsewhere a click opens or closes the popup.
    if (m_editable && !onArrow) {
        if (m_popup->isVisible())
            HidePopup();
        if (m_lineEdit)
            m_lineEdit->setFocus(Qt::OtherFocusReason);
    } else if (!m_popupShown) {
        ShowPopup();
    } else {
        HidePopup();
    }
}

void KiteComboBox::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void KiteComboBox::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void KiteComboBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both positions are computed from the box's rectangle, so they are redone at every new size.
    LayoutLineEdit();
    LayoutClearButton();
}

void KiteComboBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled box never shows the clear button, even if its edit holds text.
        UpdateClearButtonVisible();
        update();
    }
    QWidget::changeEvent(event);
}

bool KiteComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lineEdit) {
        // Qt has already moved the focus when this event arrives, so hasFocus is true in the check
        // that follows.
        if (event->type() == QEvent::FocusIn)
            UpdateClearButtonVisible();
        else if (event->type() == QEvent::FocusOut)
            m_clearButton->hide();
    }
    // The event is only observed and passed on, so the edit still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

} // namespace kite_components

/*
 * Runs the shared part of a button made of an icon label and a text part in one row. Colours and
 * icon records are stored in two tables under keys made from button state and check state, and
 * UpdateSubWidgetsPaintParams() copies the entry for the current key into the two parts. Size
 * follows a separate path: setters and label signals call the subclass's AdjustSizeHint(), which
 * ends in SetSizeHint(), where the button is fixed to the new size. The subclass has to call
 * SetUpRow() before the text part takes part in any of this.
 */
#include "KiteIconTextButtonBase.h"

#include "KiteDrawing.h"
#include "KiteStyleManager.h"

namespace kite_components {

// The row stays empty here because filling it leads to AdjustSizeHint(), which is still pure
// virtual while this constructor runs. SetUpRow() does that work once the subclass's own
// constructor is active.
KiteIconTextButtonBase::KiteIconTextButtonBase(QWidget *parent)
    : KiteButton(parent)
{
    m_layout = new QHBoxLayout(this);
    m_iconLabel = new KiteLabel(this);
}

void KiteIconTextButtonBase::SetUpRow(QWidget *textPart)
{
    // Stored first because SetLayoutMargins() below already measures the row through
    // AdjustSizeHint().
    m_textPart = textPart;
    setMinimumWidth(1);
    SetLayoutMargins(QMargins(0, 0, 0, 0));
    SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_textPart);
    m_layout->setAlignment(m_iconLabel, Qt::AlignCenter);
    m_layout->setAlignment(m_textPart, Qt::AlignCenter);
    // The button starts with text alone; SetIconVisible(true) brings the icon into the row and
    // into the size.
    m_iconLabel->hide();
    AdjustSizeHint();
    connect(m_iconLabel, &KiteLabel::SignalSizeHintChanged, this,
            &KiteIconTextButtonBase::OnSubWidgetsSizeHintChanged);
}

// Must come after SetUpRow(), which hides the icon label and would undo the SetIconVisible(true)
// made here.
void KiteIconTextButtonBase::SetUpAsCheckBox(QSize iconSize, const QString &checkedIconPath,
                                             const QString &uncheckedIconPath)
{
    setCheckable(true);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);
    SetIconVisible(true);
    SetTextVisible(true);
    const QSize size = iconSize.isValid() ? iconSize : QSize(16, 16);
    // Each pass writes one picture under four button states with the same check state, replacing
    // those records whole. Keys for the partially checked state are not written.
    for (Qt::CheckState check : {Qt::Unchecked, Qt::Checked}) {
        IconParams params;
        const QString &given = check == Qt::Checked ? checkedIconPath : uncheckedIconPath;
        params.icon_path_ = !given.isEmpty() ? given
                            : check == Qt::Checked
                                ? QStringLiteral(":/kite_components/imgs/checkbox_checked.png")
                                : QStringLiteral(":/kite_components/imgs/checkbox_unchecked.png");
        params.size_ = size;
        SetIconParams({{Normal, check}, {Hover, check}, {Pressed, check}, {Disabled, check}},
                      params);
    }
}

template <typename F>
void KiteIconTextButtonBase::EditIconRecords(const StateMap *states, F edit)
{
    const auto editKey = [this, &edit](const QString &key) {
        auto it = m_iconParamsHash.find(key);
        if (it == m_iconParamsHash.end())
            it = m_iconParamsHash.insert(key, IconParams());
        edit(*it);
    };
    if (states) {
        for (auto it = states->cbegin(); it != states->cend(); ++it)
            editKey(GetPaintParamsKey(it.key(), it.value()));
    } else {
        // Walks the pairs of button state and check state, and relies on the state values running
        // without gaps from Normal to Disabled.
        for (int s = Normal; s <= Disabled; ++s)
            for (Qt::CheckState c : {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked})
                editKey(GetPaintParamsKey(CommonState(s), c));
    }
    // One of the edited keys may be the current one, so the labels are refreshed at once.
    UpdateSubWidgetsPaintParams();
}

void KiteIconTextButtonBase::SetTextColorParams(const QString &color)
{
    WriteAllKeys(m_textColorHash, color);
    UpdateSubWidgetsPaintParams();
}

void KiteIconTextButtonBase::SetTextColorParams(const StateMap &states, const QString &color)
{
    WriteKeys(m_textColorHash, states, color);
    UpdateSubWidgetsPaintParams();
}

// Replaces the whole record under each key, so a path, image, opacity or background set earlier is
// lost. The setters for a single field below leave the rest of the record as it was.
void KiteIconTextButtonBase::SetIconParams(const IconParams &params)
{
    EditIconRecords(nullptr, [&params](IconParams &r) { r = params; });
}

void KiteIconTextButtonBase::SetIconParams(const StateMap &states, const IconParams &params)
{
    EditIconRecords(&states, [&params](IconParams &r) { r = params; });
}

void KiteIconTextButtonBase::SetIconPath(const QString &path)
{
    EditIconRecords(nullptr, [&path](IconParams &r) { r.icon_path_ = path; });
}

void KiteIconTextButtonBase::SetIconPath(const StateMap &states, const QString &path)
{
    EditIconRecords(&states, [&path](IconParams &r) { r.icon_path_ = path; });
}

void KiteIconTextButtonBase::SetIconImage(const QImage &image)
{
    EditIconRecords(nullptr, [&image](IconParams &r) { r.image_ = image; });
}

void KiteIconTextButtonBase::SetIconImage(const StateMap &states, const QImage &image)
{
    EditIconRecords(&states, [&image](IconParams &r) { r.image_ = image; });
}

void KiteIconTextButtonBase::SetIconOpacity(double opacity)
{
    EditIconRecords(nullptr, [opacity](IconParams &r) { r.opacity_ = opacity; });
}

void KiteIconTextButtonBase::SetIconOpacity(const StateMap &states, double opacity)
{
    EditIconRecords(&states, [opacity](IconParams &r) { r.opacity_ = opacity; });
}

void KiteIconTextButtonBase::SetIconBackgroundColorParams(const QString &color)
{
    EditIconRecords(nullptr, [&color](IconParams &r) { r.background_color_params_ = color; });
}

void KiteIconTextButtonBase::SetIconBackgroundColorParams(const StateMap &states,
                                                          const QString &color)
{
    EditIconRecords(&states, [&color](IconParams &r) { r.background_color_params_ = color; });
}

// Only the tables are emptied; the parts keep their present look until
// UpdateSubWidgetsPaintParams() next runs.
void KiteIconTextButtonBase::ClearParamsHash(bool icon, bool text)
{
    if (icon)
        m_iconParamsHash.clear();
    if (text)
        m_textColorHash.clear();
}

void KiteIconTextButtonBase::SetBaseFont(const QFont &font)
{
    ApplyBaseFont(font);
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    KiteStyleManager::Instance()->ApplyLanguageFamily(font);
    SetBaseFont(font);
}

void KiteIconTextButtonBase::SetBaseIconSize(const QSize &size)
{
    if (m_iconLabel)
        m_iconLabel->SetBaseIconSize(size);
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetIconVisible(bool visible)
{
    if (m_iconLabel)
        m_iconLabel->setVisible(visible);
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetTextVisible(bool visible)
{
    if (m_textPart)
        m_textPart->setVisible(visible);
    AdjustSizeHint();
}

// The order of the parts does not enter into the measured size, so no new size pass is needed. The
// layout only lets go of the widgets here; they stay children of the button.
void KiteIconTextButtonBase::SetIconShowLast()
{
    if (!m_layout)
        return;
    m_layout->removeWidget(m_iconLabel);
    m_layout->removeWidget(m_textPart);
    m_layout->addWidget(m_textPart);
    if (m_stretchBeforeLastIcon)
        m_layout->addStretch(0);
    m_layout->addWidget(m_iconLabel);
}

void KiteIconTextButtonBase::SetLayoutMargins(const QMargins &margins)
{
    m_layoutMargins = margins;
    if (m_layout)
        m_layout->setContentsMargins(margins);
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetLayoutSpacing(int spacing)
{
    m_layoutSpacing = spacing;
    if (m_layout)
        m_layout->setSpacing(spacing);
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetTextAlignment(Qt::Alignment alignment)
{
    m_textAlignment = alignment;
    ApplyTextAlignment(alignment);
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetMaxWidth(int width)
{
    m_maxWidth = width;
    AdjustSizeHint();
}

void KiteIconTextButtonBase::SetMinimumWidth(int width)
{
    m_minWidth = width;
    setMinimumWidth(width);
}

void KiteIconTextButtonBase::AdjustSize()
{
    setFixedSize(sizeHint());
}

void KiteIconTextButtonBase::UpdatePaintParams()
{
    KiteButton::UpdatePaintParams();
    UpdateSubWidgetsPaintParams();
}

// A key with no entry gives an empty colour and a default icon record, so nothing carries over
// from the state shown before.
void KiteIconTextButtonBase::UpdateSubWidgetsPaintParams()
{
    const QString key = CurrentStyleKey();
    ApplyTextColor(m_textColorHash.value(key));
    if (m_iconLabel)
        m_iconLabel->SetIconParams(m_iconParamsHash.value(key, IconParams()));
}

QSize KiteIconTextButtonBase::sizeHint() const
{
    return m_sizeHint;
}

void KiteIconTextButtonBase::OnSubWidgetsSizeHintChanged()
{
    AdjustSizeHint();
}

bool KiteIconTextButtonBase::IsTextPartVisible() const
{
    return m_textPart && IsVisibleToParent(m_textPart);
}

// With a left margin of 8, a top margin of 4, a border of 1, a 16 x 16 icon and spacing 6, the
// result is 31 x 5 when text is shown and 25 x 21 when it is not. The spacing is read from the
// layout, so a style's default counts too when none has been set.
QSize KiteIconTextButtonBase::SizeBeforeText(bool textVisible) const
{
    const int bw = GetBorderWidth();
    const QMargins m = m_layout->contentsMargins();
    int w = m.left() + bw;
    int h = m.top() + bw;
    if (m_iconLabel && IsVisibleToParent(m_iconLabel)) {
        w += m_iconLabel->sizeHint().width();
        if (textVisible)
            w += m_layout->spacing();
        else
            h += m_iconLabel->sizeHint().height();
    }
    return QSize(w, h);
}

QSize KiteIconTextButtonBase::SizeAfterText() const
{
    const int bw = GetBorderWidth();
    const QMargins m = m_layout->contentsMargins();
    return QSize(m.right() + bw, m.bottom() + bw);
}

void KiteIconTextButtonBase::SetSizeHint(const QSize &size)
{
    // An odd width is rounded up, so 91 becomes 92. The comparison below must use the rounded
    // value, since that is what is stored.
    QSize even = size;
    if (even.width() % 2 != 0)
        even.setWidth(even.width() + 1);
    // Stopping on an unchanged size keeps the label signals and repeated setter calls from
    // resizing the button again and again.
    if (even == m_sizeHint)
        return;
    m_sizeHint = even;
    adjustSize();
    AdjustSize();
}

} // namespace kite_components

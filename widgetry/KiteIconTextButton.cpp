/*
 * Supplies the text half of an icon-and-text button and works out the size of the whole. A change
 * of text, wrapping or width, or a size change in either label, leads to AdjustSizeHint(), which
 * measures the visible parts, picks the text alignment, applies a locked width and hands the
 * result to SetSizeHint(). The text label must exist before SetUpRow(), since that call already
 * runs the overrides given here.
 */
#include "KiteIconTextButton.h"

#include "KiteStyleManager.h"

namespace kite_components {

KiteIconTextButton::KiteIconTextButton(QWidget *parent)
    : KiteIconTextButtonBase(parent)
{
    m_textLabel = new KiteLabel(this);
    // Pushed to the far end of the row when the icon is moved after the text.
    m_stretchBeforeLastIcon = true;
    SetUpRow(m_textLabel);
    connect(m_textLabel, &KiteLabel::SignalSizeHintChanged, this,
            &KiteIconTextButton::OnSubWidgetsSizeHintChanged);
}

// The text goes in as a translation key without arguments, so GetText() returns the label's
// translated string, which can differ from what was passed.
void KiteIconTextButton::SetText(const QString &text)
{
    if (m_textLabel)
        m_textLabel->SetText(text, {});
    AdjustSizeHint();
}

QString KiteIconTextButton::GetText() const
{
    return m_textLabel ? m_textLabel->text() : QString();
}

void KiteIconTextButton::SetTextWordWrap(bool wrap)
{
    m_textWordWrap = wrap;
    if (m_textLabel)
        m_textLabel->SetWordWrap(wrap);
    AdjustSizeHint();
}

void KiteIconTextButton::SetFixAlignLeft(bool left)
{
    if (m_textLabel)
        m_textLabel->SetFixAlignLeft(left);
}

void KiteIconTextButton::SetLockedWidth(const int &width)
{
    // -1 is the mark for no lock, so passing it here has the same effect as ClearLockedWidth().
    m_lockedWidth = width;
    AdjustSizeHint();
}

void KiteIconTextButton::ClearLockedWidth()
{
    if (m_lockedWidth == -1)
        return;
    m_lockedWidth = -1;
    AdjustSizeHint();
}

bool KiteIconTextButton::HasLockedWidth() const
{
    return m_lockedWidth != -1;
}

void KiteIconTextButton::SetAutoExpandWhenFixWidth(bool on)
{
    m_autoExpandWhenFixWidth = on;
    AdjustSizeHint();
}

bool KiteIconTextButton::NeedShowTooltips() const
{
    if (m_forceShowTooltip)
        return true;
    return m_textLabel && !m_textLabel->IsTextDisplayFull();
}

void KiteIconTextButton::ApplyBaseFont(const QFont &font)
{
    if (m_textLabel)
        m_textLabel->SetBaseFont(font);
}

void KiteIconTextButton::ApplyTextAlignment(Qt::Alignment alignment)
{
    if (m_textLabel)
        m_textLabel->setAlignment(alignment);
}

void KiteIconTextButton::ApplyTextColor(const QString &color)
{
    if (m_textLabel)
        m_textLabel->SetTextColorParams(color);
}

QSize KiteIconTextButton::CalculateSizeHint() const
{
    if (!m_layout)
        return m_sizeHint;
    const bool textVisible = IsTextPartVisible();
    QSize size = SizeBeforeText(textVisible);
    if (textVisible) {
        // With wrapping, a locked width of 200 with 30 before the text and 8 after it leaves 162
        // for the label. SetMaxWidth() can make the label report a new size and so re-enter
        // AdjustSizeHint(); the nested pass sets the same limit, the label stays quiet and the
        // recursion ends.
        if (m_textWordWrap && m_lockedWidth != -1)
            m_textLabel->SetMaxWidth(m_lockedWidth - SizeAfterText().width() - size.width());
        else if (m_maxWidth != kNoMaxWidth)
            m_textLabel->SetMaxWidth(m_maxWidth - size.width());
        size += m_textLabel->sizeHint();
    }
    return size + SizeAfterText();
}

void KiteIconTextButton::AdjustSizeHint()
{
    QSize size = CalculateSizeHint();
    int w = size.width();
    // Equal limits come from an earlier setFixedSize() and must not act as a floor, or a button
    // fixed at 80 could not shrink to 50.
    const int minW = minimumWidth();
    const int maxW = maximumWidth();
    Qt::Alignment alignment = m_textAlignment;
    if (m_textWordWrap) {
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (minW != maxW && w < minW) {
        w = minW;
        alignment = Qt::AlignCenter;
    }
    ApplyTextAlignment(alignment);
    // A lock replaces the measured width, but with auto-expand it is only a lower bound: measured
    // 130 and locked 100 give 130 instead of 100.
    if (m_lockedWidth != -1)
        w = m_autoExpandWhenFixWidth ? std::max(w, m_lockedWidth) : m_lockedWidth;
    if (m_iconLabel && m_layout) {
        if (m_textWordWrap && m_textLabel && m_textLabel->IsTextWrapped()) {
            m_layout->setAlignment(m_iconLabel, Qt::AlignTop | Qt::AlignHCenter);
            const int lineHeight = KiteStyleManager::GetLineHeight(m_textLabel->GetFont());
            // A 20 px line and a 16 px icon give 2; an icon taller than the line gives 0, not a
            // negative margin.
            const int top = std::max(0, (lineHeight - m_iconLabel->GetBaseIconSize().height()) / 2);
            m_iconLabel->setContentsMargins(0, top, 0, 0);
        } else {
            m_layout->setAlignment(m_iconLabel, Qt::AlignCenter);
            m_iconLabel->setContentsMargins(0, 0, 0, 0);
        }
    }
    SetSizeHint(QSize(w, size.height()));
}

} // namespace kite_components

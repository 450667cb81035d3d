#include "KiteIconTextButton.h"

#include "KiteDrawing.h"
#include "KiteStyleManager.h"

namespace kite_components {

namespace {
constexpr int kNoMaxWidth = 9999999;
}

KiteIconTextButton::KiteIconTextButton(QWidget *parent)
    : KiteButton(parent)
{
    m_layout = new QHBoxLayout(this);
    m_iconLabel = new KiteLabel(this);
    m_textLabel = new KiteLabel(this);
    setMinimumWidth(1);
    SetLayoutMargins(QMargins(0, 0, 0, 0));
    SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_textLabel);
    m_layout->setAlignment(m_iconLabel, Qt::AlignCenter);
    m_layout->setAlignment(m_textLabel, Qt::AlignCenter);
    m_iconLabel->hide();
    AdjustSizeHint();
    connect(m_iconLabel, &KiteLabel::SignalSizeHintChanged, this,
            &KiteIconTextButton::OnSubWidgetsSizeHintChanged);
    connect(m_textLabel, &KiteLabel::SignalSizeHintChanged, this,
            &KiteIconTextButton::OnSubWidgetsSizeHintChanged);
}

template <typename F>
void KiteIconTextButton::EditIconRecords(const StateMap *states, F edit)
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
        for (int s = Normal; s <= Disabled; ++s)
            for (Qt::CheckState c : {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked})
                editKey(GetPaintParamsKey(CommonState(s), c));
    }
    UpdateSubWidgetsPaintParams();
}

void KiteIconTextButton::SetTextColorParams(const QString &color)
{
    WriteAllKeys(m_textColorHash, color);
    UpdateSubWidgetsPaintParams();
}

void KiteIconTextButton::SetTextColorParams(const StateMap &states, const QString &color)
{
    WriteKeys(m_textColorHash, states, color);
    UpdateSubWidgetsPaintParams();
}

void KiteIconTextButton::SetIconParams(const IconParams &params)
{
    EditIconRecords(nullptr, [&params](IconParams &r) { r = params; });
}

void KiteIconTextButton::SetIconParams(const StateMap &states, const IconParams &params)
{
    EditIconRecords(&states, [&params](IconParams &r) { r = params; });
}

void KiteIconTextButton::SetIconPath(const QString &path)
{
    EditIconRecords(nullptr, [&path](IconParams &r) { r.icon_path_ = path; });
}

void KiteIconTextButton::SetIconPath(const StateMap &states, const QString &path)
{
    EditIconRecords(&states, [&path](IconParams &r) { r.icon_path_ = path; });
}

void KiteIconTextButton::SetIconImage(const QImage &image)
{
    EditIconRecords(nullptr, [&image](IconParams &r) { r.image_ = image; });
}

void KiteIconTextButton::SetIconImage(const StateMap &states, const QImage &image)
{
    EditIconRecords(&states, [&image](IconParams &r) { r.image_ = image; });
}

void KiteIconTextButton::SetIconOpacity(double opacity)
{
    EditIconRecords(nullptr, [opacity](IconParams &r) { r.opacity_ = opacity; });
}

void KiteIconTextButton::SetIconOpacity(const StateMap &states, double opacity)
{
    EditIconRecords(&states, [opacity](IconParams &r) { r.opacity_ = opacity; });
}

void KiteIconTextButton::SetIconBackgroundColorParams(const QString &color)
{
    EditIconRecords(nullptr, [&color](IconParams &r) { r.background_color_params_ = color; });
}

void KiteIconTextButton::SetIconBackgroundColorParams(const StateMap &states, const QString &color)
{
    EditIconRecords(&states, [&color](IconParams &r) { r.background_color_params_ = color; });
}

void KiteIconTextButton::ClearParamsHash(bool icon, bool text)
{
    if (icon)
        m_iconParamsHash.clear();
    if (text)
        m_textColorHash.clear();
}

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

void KiteIconTextButton::SetBaseFont(const QFont &font)
{
    if (m_textLabel)
        m_textLabel->SetBaseFont(font);
    AdjustSizeHint();
}

void KiteIconTextButton::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font(KiteStyleManager::Instance()->fontFromLang(weight));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    SetBaseFont(font);
}

void KiteIconTextButton::SetBaseIconSize(const QSize &size)
{
    if (m_iconLabel)
        m_iconLabel->SetBaseIconSize(size);
    AdjustSizeHint();
}

void KiteIconTextButton::SetIconVisible(bool visible)
{
    if (m_iconLabel)
        m_iconLabel->setVisible(visible);
    AdjustSizeHint();
}

void KiteIconTextButton::SetTextVisible(bool visible)
{
    if (m_textLabel)
        m_textLabel->setVisible(visible);
    AdjustSizeHint();
}

void KiteIconTextButton::SetIconShowLast()
{
    if (!m_layout)
        return;
    m_layout->removeWidget(m_iconLabel);
    m_layout->removeWidget(m_textLabel);
    m_layout->addWidget(m_textLabel);
    m_layout->addStretch(0);
    m_layout->addWidget(m_iconLabel);
}

void KiteIconTextButton::SetLayoutMargins(const QMargins &margins)
{
    m_layoutMargins = margins;
    if (m_layout)
        m_layout->setContentsMargins(margins);
    AdjustSizeHint();
}

void KiteIconTextButton::SetLayoutSpacing(int spacing)
{
    m_layoutSpacing = spacing;
    if (m_layout)
        m_layout->setSpacing(spacing);
    AdjustSizeHint();
}

void KiteIconTextButton::SetTextAlignment(Qt::Alignment alignment)
{
    m_textAlignment = alignment;
    if (m_textLabel)
        m_textLabel->setAlignment(alignment);
    AdjustSizeHint();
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

void KiteIconTextButton::SetMaxWidth(int width)
{
    m_maxWidth = width;
    AdjustSizeHint();
}

void KiteIconTextButton::SetMinimumWidth(int width)
{
    m_minWidth = width;
    setMinimumWidth(width);
}

void KiteIconTextButton::AdjustSize()
{
    setFixedSize(sizeHint());
}

void KiteIconTextButton::UpdatePaintParams()
{
    KiteButton::UpdatePaintParams();
    UpdateSubWidgetsPaintParams();
}

void KiteIconTextButton::UpdateSubWidgetsPaintParams()
{
    const QString key = CurrentStyleKey();
    if (m_textLabel)
        m_textLabel->SetTextColorParams(m_textColorHash.value(key));
    if (m_iconLabel)
        m_iconLabel->SetIconParams(m_iconParamsHash.value(key, IconParams()));
}

QSize KiteIconTextButton::sizeHint() const
{
    return m_sizeHint;
}

bool KiteIconTextButton::NeedShowTooltips() const
{
    if (m_forceShowTooltip)
        return true;
    return m_textLabel && !m_textLabel->IsTextDisplayFull();
}

void KiteIconTextButton::OnSubWidgetsSizeHintChanged()
{
    AdjustSizeHint();
}

QSize KiteIconTextButton::CalculateSizeHint() const
{
    if (!m_layout)
        return m_sizeHint;
    const int bw = GetBorderWidth();
    const QMargins m = m_layout->contentsMargins();
    const int s = m_layout->spacing();
    const bool iconVisible = m_iconLabel && IsVisibleToParent(m_iconLabel);
    const bool textVisible = m_textLabel && IsVisibleToParent(m_textLabel);
    int w = m.left() + bw;
    int h = m.top() + bw;
    if (iconVisible) {
        w += m_iconLabel->sizeHint().width();
        if (textVisible)
            w += s;
        else
            h += m_iconLabel->sizeHint().height();
    }
    if (textVisible) {
        if (m_textWordWrap && m_lockedWidth != -1)
            m_textLabel->SetMaxWidth(m_lockedWidth - m.right() - bw - w);
        else if (m_maxWidth != kNoMaxWidth)
            m_textLabel->SetMaxWidth(m_maxWidth - w);
        w += m_textLabel->sizeHint().width();
        h += m_textLabel->sizeHint().height();
    }
    return QSize(m.right() + bw + w, m.bottom() + bw + h);
}

void KiteIconTextButton::AdjustSizeHint()
{
    QSize size = CalculateSizeHint();
    int w = size.width();
    const int minW = minimumWidth();
    const int maxW = maximumWidth();
    Qt::Alignment alignment = m_textAlignment;
    if (m_textWordWrap) {
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (minW != maxW && w < minW) {
        w = minW;
        alignment = Qt::AlignCenter;
    }
    if (m_textLabel)
        m_textLabel->setAlignment(alignment);
    if (m_lockedWidth != -1)
        w = m_autoExpandWhenFixWidth ? std::max(w, m_lockedWidth) : m_lockedWidth;
    if (m_iconLabel && m_layout) {
        if (m_textWordWrap && m_textLabel && m_textLabel->IsTextWrapped()) {
            m_layout->setAlignment(m_iconLabel, Qt::AlignTop | Qt::AlignHCenter);
            const int lineHeight = KiteStyleManager::GetLineHeight(m_textLabel->GetFont());
            const int top = std::max(0, (lineHeight - m_iconLabel->GetBaseIconSize().height()) / 2);
            m_iconLabel->setContentsMargins(0, top, 0, 0);
        } else {
            m_layout->setAlignment(m_iconLabel, Qt::AlignCenter);
            m_iconLabel->setContentsMargins(0, 0, 0, 0);
        }
    }
    SetSizeHint(QSize(w, size.height()));
}

void KiteIconTextButton::SetSizeHint(const QSize &size)
{
    QSize even = size;
    if (even.width() % 2 != 0)
        even.setWidth(even.width() + 1);
    if (even == m_sizeHint)
        return;
    m_sizeHint = even;
    adjustSize();
    AdjustSize();
}

} // namespace kite_components

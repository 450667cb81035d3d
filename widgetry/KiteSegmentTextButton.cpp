#include "KiteSegmentTextButton.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"
#include "KiteStyleManager.h"
#include "SegmentTextWidget.h"

#include <QMouseEvent>

namespace kite_components {

namespace {
constexpr int kNoMaxWidth = 9999999;
}

KiteSegmentTextButton::KiteSegmentTextButton(QWidget *parent)
    : KiteButton(parent)
{
    m_layout = new QHBoxLayout(this);
    m_iconLabel = new KiteLabel(this);
    m_textWidget = new SegmentTextWidget(this);
    setMinimumWidth(1);
    setAttribute(Qt::WA_MouseTracking);
    SetLayoutMargins(QMargins(0, 0, 0, 0));
    SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_textWidget);
    m_layout->setAlignment(m_iconLabel, Qt::AlignCenter);
    m_layout->setAlignment(m_textWidget, Qt::AlignCenter);
    m_iconLabel->hide();
    AdjustSizeHint();
    connect(m_iconLabel, &KiteLabel::SignalSizeHintChanged, this,
            &KiteSegmentTextButton::OnSubWidgetsSizeHintChanged);
    m_textWidget->SetSizeChangedCallback([this] { AdjustSizeHint(); });
}

void KiteSegmentTextButton::SetSegments(const QList<KiteTextSegment> &segments)
{
    m_textWidget->SetSegments(segments);
    AdjustSizeHint();
}

void KiteSegmentTextButton::AppendSegment(const KiteTextSegment &segment)
{
    QList<KiteTextSegment> segments = m_textWidget->Segments();
    segments.append(segment);
    SetSegments(segments);
}

void KiteSegmentTextButton::ClearSegments()
{
    SetSegments({});
}

QList<KiteTextSegment> KiteSegmentTextButton::Segments() const
{
    return m_textWidget->Segments();
}

void KiteSegmentTextButton::SetLinkTextColorParams(const QString &normal, const QString &hover,
                                                   const QString &pressed)
{
    m_textWidget->SetLinkColors(ColorStrings::ToColor(normal), ColorStrings::ToColor(hover),
                                ColorStrings::ToColor(pressed));
}

template <typename F>
void KiteSegmentTextButton::EditIconRecords(const StateMap *states, F edit)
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

void KiteSegmentTextButton::SetTextColorParams(const QString &color)
{
    WriteAllKeys(m_textColorHash, color);
    UpdateSubWidgetsPaintParams();
}

void KiteSegmentTextButton::SetTextColorParams(const StateMap &states, const QString &color)
{
    WriteKeys(m_textColorHash, states, color);
    UpdateSubWidgetsPaintParams();
}

void KiteSegmentTextButton::SetIconParams(const IconParams &params)
{
    EditIconRecords(nullptr, [&params](IconParams &r) { r = params; });
}

void KiteSegmentTextButton::SetIconParams(const StateMap &states, const IconParams &params)
{
    EditIconRecords(&states, [&params](IconParams &r) { r = params; });
}

void KiteSegmentTextButton::SetIconPath(const QString &path)
{
    EditIconRecords(nullptr, [&path](IconParams &r) { r.icon_path_ = path; });
}

void KiteSegmentTextButton::SetIconPath(const StateMap &states, const QString &path)
{
    EditIconRecords(&states, [&path](IconParams &r) { r.icon_path_ = path; });
}

void KiteSegmentTextButton::SetIconImage(const QImage &image)
{
    EditIconRecords(nullptr, [&image](IconParams &r) { r.image_ = image; });
}

void KiteSegmentTextButton::SetIconImage(const StateMap &states, const QImage &image)
{
    EditIconRecords(&states, [&image](IconParams &r) { r.image_ = image; });
}

// Kept like the icon-and-text button: the opacity goes into the icon records.
void KiteSegmentTextButton::SetIconOpacity(double opacity)
{
    EditIconRecords(nullptr, [opacity](IconParams &r) { r.opacity_ = opacity; });
}

void KiteSegmentTextButton::SetIconOpacity(const StateMap &states, double opacity)
{
    EditIconRecords(&states, [opacity](IconParams &r) { r.opacity_ = opacity; });
}

void KiteSegmentTextButton::SetIconBackgroundColorParams(const QString &color)
{
    EditIconRecords(nullptr, [&color](IconParams &r) { r.background_color_params_ = color; });
}

void KiteSegmentTextButton::SetIconBackgroundColorParams(const StateMap &states,
                                                         const QString &color)
{
    EditIconRecords(&states, [&color](IconParams &r) { r.background_color_params_ = color; });
}

void KiteSegmentTextButton::ClearParamsHash(bool icon, bool text)
{
    if (icon)
        m_iconParamsHash.clear();
    if (text)
        m_textColorHash.clear();
}

void KiteSegmentTextButton::SetBaseFont(const QFont &font)
{
    m_textWidget->SetBaseFont(font);
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font(KiteStyleManager::Instance()->fontFromLang(weight));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    SetBaseFont(font);
}

void KiteSegmentTextButton::SetBaseIconSize(const QSize &size)
{
    if (m_iconLabel)
        m_iconLabel->SetBaseIconSize(size);
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetIconVisible(bool visible)
{
    if (m_iconLabel)
        m_iconLabel->setVisible(visible);
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetTextVisible(bool visible)
{
    if (m_textWidget)
        m_textWidget->setVisible(visible);
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetIconShowLast()
{
    if (!m_layout)
        return;
    m_layout->removeWidget(m_iconLabel);
    m_layout->removeWidget(m_textWidget);
    m_layout->addWidget(m_textWidget);
    m_layout->addWidget(m_iconLabel);
}

void KiteSegmentTextButton::SetLayoutMargins(const QMargins &margins)
{
    m_layoutMargins = margins;
    if (m_layout)
        m_layout->setContentsMargins(margins);
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetLayoutSpacing(int spacing)
{
    m_layoutSpacing = spacing;
    if (m_layout)
        m_layout->setSpacing(spacing);
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetTextAlignment(Qt::Alignment alignment)
{
    m_textAlignment = alignment;
    if (m_textWidget) {
        m_textWidget->SetAlignment(alignment);
        m_textWidget->update();
    }
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetMaxWidth(int width)
{
    m_maxWidth = width;
    AdjustSizeHint();
}

void KiteSegmentTextButton::SetMinimumWidth(int width)
{
    m_minWidth = width;
    setMinimumWidth(width);
}

void KiteSegmentTextButton::AdjustSize()
{
    setFixedSize(sizeHint());
}

void KiteSegmentTextButton::UpdatePaintParams()
{
    KiteButton::UpdatePaintParams();
    UpdateSubWidgetsPaintParams();
}

void KiteSegmentTextButton::UpdateSubWidgetsPaintParams()
{
    const QString key = CurrentStyleKey();
    if (m_iconLabel)
        m_iconLabel->SetIconParams(m_iconParamsHash.value(key, IconParams()));
    ApplyBaseColorFromState();
}

void KiteSegmentTextButton::ApplyBaseColorFromState()
{
    if (!m_textWidget)
        return;
    const auto it = m_textColorHash.constFind(CurrentStyleKey());
    const bool none = it == m_textColorHash.constEnd() || it->isEmpty();
    m_textWidget->SetBaseColor(none ? QColor(Qt::white) : ColorStrings::ToColor(*it));
}

QSize KiteSegmentTextButton::sizeHint() const
{
    return m_sizeHint;
}

void KiteSegmentTextButton::leaveEvent(QEvent *event)
{
    m_hoveredSegment = -1;
    m_pressedSegment = -1;
    SyncTextWidgetIndexes();
    KiteButton::leaveEvent(event);
}

void KiteSegmentTextButton::mouseMoveEvent(QMouseEvent *event)
{
    int index = -1;
    if (m_textWidget && m_textWidget->isVisibleTo(this)) {
        index = HitIndex(event->position().toPoint());
        if (IsLink(index)) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
            index = -1;
        }
    }
    m_hoveredSegment = index;
    SyncTextWidgetIndexes();
    QPushButton::mouseMoveEvent(event);
}

void KiteSegmentTextButton::mousePressEvent(QMouseEvent *event)
{
    // Recorded before the base class applies its click cooldown, so quick clicks on a link
    // are all seen.
    m_pressedSegment = -1;
    if (event->button() == Qt::LeftButton) {
        const int index = HitIndex(event->position().toPoint());
        if (IsLink(index))
            m_pressedSegment = index;
    }
    SyncTextWidgetIndexes();
    KiteButton::mousePressEvent(event);
}

void KiteSegmentTextButton::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressedSegment;
    m_pressedSegment = -1;
    SyncTextWidgetIndexes();
    if (event->button() == Qt::LeftButton) {
        const int index = HitIndex(event->position().toPoint());
        if (index == pressed && IsLink(index)) {
            // A link click is the link's alone: no clicked(), no toggle.
            setDown(false);
            m_pressed = false;
            UpdatePaintParams();
            Q_EMIT segmentClicked(index, m_textWidget->Segments().at(index).href_);
            event->accept();
            return;
        }
    }
    KiteButton::mouseReleaseEvent(event);
}

void KiteSegmentTextButton::OnSubWidgetsSizeHintChanged()
{
    AdjustSizeHint();
}

int KiteSegmentTextButton::HitIndex(const QPoint &pos) const
{
    if (!m_textWidget || !m_textWidget->isVisibleTo(this))
        return -1;
    return m_textWidget->HitTest(m_textWidget->mapFrom(this, pos));
}

bool KiteSegmentTextButton::IsLink(int index) const
{
    if (!m_textWidget)
        return false;
    const QList<KiteTextSegment> &segments = m_textWidget->Segments();
    return index >= 0 && index < segments.size() && !segments.at(index).href_.isEmpty();
}

void KiteSegmentTextButton::SyncTextWidgetIndexes()
{
    if (m_textWidget)
        m_textWidget->SetIndexes(m_hoveredSegment, m_pressedSegment);
}

QSize KiteSegmentTextButton::CalculateSizeHint() const
{
    if (!m_layout)
        return m_sizeHint;
    const int bw = GetBorderWidth();
    const QMargins m = m_layout->contentsMargins();
    const int s = m_layout->spacing();
    const bool iconVisible = m_iconLabel && m_iconLabel->isVisibleTo(this);
    const bool textVisible = m_textWidget && m_textWidget->isVisibleTo(this);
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
        w += m_textWidget->sizeHint().width();
        h += m_textWidget->sizeHint().height();
    }
    w += m.right() + bw;
    h += m.bottom() + bw;
    // The line is neither wrapped nor elided: what does not fit is cut off by the edge.
    if (m_maxWidth != kNoMaxWidth && w > m_maxWidth)
        w = m_maxWidth;
    return QSize(w, h);
}

void KiteSegmentTextButton::AdjustSizeHint()
{
    const QSize size = CalculateSizeHint();
    int w = size.width();
    const int minW = minimumWidth();
    if (minW != maximumWidth() && w < minW) {
        w = minW;
        m_textWidget->SetAlignment(Qt::AlignCenter);
    } else {
        m_textWidget->SetAlignment(m_textAlignment);
    }
    m_textWidget->update();
    SetSizeHint(QSize(w, size.height()));
}

void KiteSegmentTextButton::SetSizeHint(const QSize &size)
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

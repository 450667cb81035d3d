/*
 * Connects a text widget that draws runs with the button that receives the mouse. Pointer
 * positions are turned into run indexes by the text widget's hit test, and the button keeps the
 * hovered and the pressed link, passing both on so that the runs can be coloured. A press and a
 * release on the same link emit segmentClicked; other releases go on to the ordinary button
 * handling. Changes to the runs or to the text's size lead to AdjustSizeHint, which recomputes the
 * button's size.
 */
#include "KiteSegmentTextButton.h"

#include "ColorStrings.h"
#include "SegmentTextWidget.h"

#include <QMouseEvent>

namespace kite_components {

KiteSegmentTextButton::KiteSegmentTextButton(QWidget *parent)
    : KiteIconTextButtonBase(parent)
{
    m_textWidget = new SegmentTextWidget(this);
    // Without tracking, moves arrive only while a mouse button is held, and links could not react
    // to hovering.
    setAttribute(Qt::WA_MouseTracking);
    SetUpRow(m_textWidget);
    m_textWidget->SetSizeChangedCallback([this] { AdjustSizeHint(); });
}

void KiteSegmentTextButton::SetSegments(const QList<KiteTextSegment> &segments)
{
    m_textWidget->SetSegments(segments);
    AdjustSizeHint();
}

// Works on a copy and hands the whole list back through SetSegments, so that the size is
// recomputed as for a full replacement.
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

void KiteSegmentTextButton::leaveEvent(QEvent *event)
{
    // Forgetting the pressed link as well means that a later release cannot complete a click begun
    // before the pointer left.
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
            // Plain runs count as no hover: only links are ever reported as hovered.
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
    // The pressed link is taken and cleared before anything else, so no path out of this method
    // leaves it set. Pressing link 2 and releasing on link 3 does not match and is handled as an
    // ordinary button release. A press outside the links is stored as -1, and IsLink rejects -1
    // even if the release misses the runs too.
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
            // A copy: a handler may replace the runs before the later handlers read the target.
            const QString href = m_textWidget->Segments().at(index).href_;
            Q_EMIT segmentClicked(index, href);
            event->accept();
            return;
        }
    }
    KiteButton::mouseReleaseEvent(event);
}

int KiteSegmentTextButton::HitIndex(const QPoint &pos) const
{
    if (!m_textWidget || !m_textWidget->isVisibleTo(this))
        return -1;
    // The hit test expects the text widget's own coordinates, while mouse events carry the
    // button's.
    return m_textWidget->HitTest(m_textWidget->mapFrom(this, pos));
}

bool KiteSegmentTextButton::IsLink(int index) const
{
    if (!m_textWidget)
        return false;
    const QList<KiteTextSegment> &segments = m_textWidget->Segments();
    // The bounds come first: the index may be -1, or may come from before the list was replaced by
    // a shorter one.
    return index >= 0 && index < segments.size() && !segments.at(index).href_.isEmpty();
}

void KiteSegmentTextButton::SyncTextWidgetIndexes()
{
    if (m_textWidget)
        m_textWidget->SetIndexes(m_hoveredSegment, m_pressedSegment);
}

void KiteSegmentTextButton::ApplyBaseFont(const QFont &font)
{
    m_textWidget->SetBaseFont(font);
}

void KiteSegmentTextButton::ApplyTextAlignment(Qt::Alignment alignment)
{
    if (m_textWidget) {
        m_textWidget->SetAlignment(alignment);
        m_textWidget->update();
    }
}

void KiteSegmentTextButton::ApplyTextColor(const QString &color)
{
    if (!m_textWidget)
        return;
    // An empty string means white here, not an invalid colour.
    m_textWidget->SetBaseColor(color.isEmpty() ? QColor(Qt::white) : ColorStrings::ToColor(color));
}

// Adds up the row: what precedes the text, the text if it is shown, and what follows it. Until
// there is a layout to measure, the present hint is returned unchanged.
QSize KiteSegmentTextButton::CalculateSizeHint() const
{
    if (!m_layout)
        return m_sizeHint;
    const bool textVisible = IsTextPartVisible();
    QSize size = SizeBeforeText(textVisible);
    if (textVisible)
        size += m_textWidget->sizeHint();
    size += SizeAfterText();
    // The line is neither wrapped nor elided: what does not fit is cut off by the edge.
    if (m_maxWidth != kNoMaxWidth && size.width() > m_maxWidth)
        size.setWidth(m_maxWidth);
    return size;
}

// Content narrower than the minimum width is widened to it and centred: 60 wide with a minimum of
// 100 becomes 100. When minimum and maximum are equal the width is fixed from outside, so the
// chosen alignment stays.
void KiteSegmentTextButton::AdjustSizeHint()
{
    const QSize size = CalculateSizeHint();
    int w = size.width();
    const int minW = minimumWidth();
    Qt::Alignment alignment = m_textAlignment;
    if (minW != maximumWidth() && w < minW) {
        w = minW;
        alignment = Qt::AlignCenter;
    }
    ApplyTextAlignment(alignment);
    SetSizeHint(QSize(w, size.height()));
}

} // namespace kite_components

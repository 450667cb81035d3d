/*
 * Draws text runs side by side on one line in a common font, colouring each run separately and
 * remembering where it was drawn. Changes to runs or font go through UpdateContentSize, which
 * informs the layout and the callback only when the total size differs. Measuring and painting
 * both use the render font, derived from the base font by RefreshRenderFont. HitTest reads the
 * rectangles stored by paintEvent, so its answers match what was last painted, not runs set since
 * then.
 */
#include "SegmentTextWidget.h"

#include "KiteStyleManager.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kite_components {

SegmentTextWidget::SegmentTextWidget(QWidget *parent)
    : QWidget(parent), AutoTranslationBase(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SegmentTextWidget::SetSegments(const QList<KiteTextSegment> &segments)
{
    m_segments = segments;
    UpdateContentSize();
    // Needed even though the size was just updated: new runs of the same total size make
    // UpdateContentSize return early, yet the text must be redrawn.
    update();
}

void SegmentTextWidget::SetBaseFont(const QFont &font)
{
    m_baseFont = font;
    // Has to come before the measuring, which reads the render font and would otherwise use the
    // old one.
    RefreshRenderFont();
    UpdateContentSize();
    update();
}

void SegmentTextWidget::SetBaseColor(const QColor &color)
{
    m_baseColor = color;
    update();
}

void SegmentTextWidget::SetLinkColors(const QColor &normal, const QColor &hover,
                                      const QColor &pressed)
{
    m_linkColor = normal;
    m_linkHoverColor = hover;
    m_linkPressedColor = pressed;
    update();
}

void SegmentTextWidget::SetIndexes(int hovered, int pressed)
{
    // Spares a repaint when the same pair of indexes is passed again.
    if (hovered == m_hoveredIndex && pressed == m_pressedIndex)
        return;
    m_hoveredIndex = hovered;
    m_pressedIndex = pressed;
    update();
}

void SegmentTextWidget::SetAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
}

void SegmentTextWidget::SetSizeChangedCallback(std::function<void()> callback)
{
    m_sizeChangedCallback = std::move(callback);
}

int SegmentTextWidget::HitTest(const QPoint &point) const
{
    for (int i = 0; i < m_segmentRects.size(); ++i)
        if (m_segmentRects.at(i).contains(point))
            return i;
    return -1;
}

void SegmentTextWidget::onLanguageChanged(const QString &)
{
    // Only the family follows the language; sizes follow at the next change of runs or font.
    RefreshRenderFont();
}

void SegmentTextWidget::paintEvent(QPaintEvent *)
{
    // Cleared before the empty check, so that HitTest returns -1 once the runs are gone and that
    // state has been painted.
    m_segmentRects.clear();
    if (m_segments.isEmpty())
        return;
    m_segmentRects.reserve(m_segments.size());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_renderFont);
    const QFontMetrics metrics(m_renderFont);
    // Start of the first run. In a width of 100, content 60 wide starts at 20 when centred and at
    // 40 when right-aligned; content wider than the widget gives a negative start.
    int x = 0;
    if (m_alignment & Qt::AlignRight)
        x = width() - m_contentSize.width();
    else if (m_alignment & Qt::AlignHCenter)
        x = (width() - m_contentSize.width()) / 2;
    // Centres the span from ascent to descent. With height 40, ascent 15 and descent 5 the
    // baseline is 25, so the text covers 10 to 30.
    int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    if (m_alignment & Qt::AlignTop)
        baseline = metrics.ascent();
    else if (m_alignment & Qt::AlignBottom)
        baseline = height() - metrics.descent();
    for (int i = 0; i < m_segments.size(); ++i) {
        const QString &text = m_segments.at(i).text_;
        const int advance = metrics.horizontalAdvance(text);
        painter.setPen(RunColor(i));
        painter.drawText(x, baseline, text);
        // The rectangle takes the full widget height, so a point above or below the letters still
        // hits the run. Neighbours share no pixel: advances 30 and 20 from x = 0 cover 0 to 29 and
        // 30 to 49.
        m_segmentRects.append(QRect(x, 0, advance, height()));
        x += advance;
    }
}

// A run without href_ keeps its own or the base colour whatever the indexes say. For a link,
// pressed wins over hovered, and each invalid link colour falls through to the next choice, ending
// at the run's own colour.
QColor SegmentTextWidget::RunColor(int index) const
{
    const KiteTextSegment &segment = m_segments.at(index);
    const QColor own = segment.color_.isValid() ? segment.color_ : m_baseColor;
    if (segment.href_.isEmpty())
        return own;
    if (index == m_pressedIndex && m_linkPressedColor.isValid())
        return m_linkPressedColor;
    if (index == m_hoveredIndex && m_linkHoverColor.isValid())
        return m_linkHoverColor;
    if (m_linkColor.isValid())
        return m_linkColor;
    return own;
}

void SegmentTextWidget::RefreshRenderFont()
{
    // Starts again from the base font each time, so a family applied for an earlier language does
    // not linger.
    m_renderFont = m_baseFont;
    m_renderFont.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(m_renderFont);
}

void SegmentTextWidget::UpdateContentSize()
{
    const QFontMetrics metrics(m_renderFont);
    // Widths add up while the height is that of one line: advances 30 and 20 at line height 18
    // give 50 x 18, and no runs give 0 x 0.
    QSize size(0, 0);
    for (const KiteTextSegment &segment : std::as_const(m_segments)) {
        size.rwidth() += metrics.horizontalAdvance(segment.text_);
        size.rheight() = std::max(size.height(), metrics.height());
    }
    if (size == m_contentSize)
        return;
    // Stored before the notifications, so that the layout and the callback read the new size.
    m_contentSize = size;
    updateGeometry();
    if (m_sizeChangedCallback)
        m_sizeChangedCallback();
}

} // namespace kite_components

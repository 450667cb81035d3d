/*
 * Draws and drives an overlay scroll bar as a second slider kept in step with a source bar.
 * SetOriginalScrollBar copies the source's state and then links the two by signals; from there
 * range and value changes arrive through the slots, and a drag sends values back the same way.
 * Position and length come from the parent's size, which an event filter on the parent follows.
 * Painting and mouse handling share one geometry, GrooveRect and HandleRect, so the handle is
 * grabbed exactly where it is drawn.
 */
#include "KiteScrollBar.h"

#include "ColorStrings.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kite_components {

namespace {

// Falls back both when no colour is given and when the text does not parse. The caller picks what
// that means: the groove passes an invalid QColor and is then not painted, the handle passes a
// visible default.
QColor resolveColor(const QString &text, const QColor &fallback)
{
    if (text.isEmpty())
        return fallback;
    const QColor color = ColorStrings::ToColor(text);
    return color.isValid() ? color : fallback;
}

} // namespace

KiteScrollBar::KiteScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent), m_orientation(orientation)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    ApplyFixedThickness();
    // An explicit hide keeps the bar from appearing together with its parent; UpdateVisibility
    // shows it once a source with a real range is set.
    hide();
    if (parent) {
        m_filteredParent = parent;
        parent->installEventFilter(this);
    }
}

KiteScrollBar::~KiteScrollBar()
{
    // The guarded pointer is null once the parent is gone, so the filter is removed only from a
    // living parent.
    if (m_filteredParent)
        m_filteredParent->removeEventFilter(this);
}

// Moves the overlay to another source, or detaches it when source is null. The old links are cut
// first, so the previous bar can no longer move this one.
void KiteScrollBar::SetOriginalScrollBar(QScrollBar *source)
{
    if (m_sourceBar) {
        disconnect(m_sourceBar, &QAbstractSlider::rangeChanged, this,
                   &KiteScrollBar::OnOriginalScrollBarRangeChanged);
        disconnect(m_sourceBar, &QAbstractSlider::valueChanged, this,
                   &KiteScrollBar::OnOriginalScrollBarValueChanged);
        disconnect(m_sourceBar, &QObject::destroyed, this,
                   &KiteScrollBar::OnOriginalScrollBarDestroyed);
        disconnect(this, &QAbstractSlider::valueChanged, this,
                   &KiteScrollBar::OnCurrentScrollBarValueChanged);
    }
    m_sourceBar = source;
    if (!source) {
        hide();
        return;
    }
    // The state is copied before any signal is connected. Range comes before value because
    // setValue clamps to the current range: a value of 250 set while the range is still 0 to 99
    // would end as 99.
    setRange(source->minimum(), source->maximum());
    setPageStep(source->pageStep());
    setSingleStep(source->singleStep());
    setValue(source->value());
    connect(source, &QAbstractSlider::rangeChanged, this,
            &KiteScrollBar::OnOriginalScrollBarRangeChanged);
    connect(source, &QAbstractSlider::valueChanged, this,
            &KiteScrollBar::OnOriginalScrollBarValueChanged);
    connect(source, &QObject::destroyed, this, &KiteScrollBar::OnOriginalScrollBarDestroyed);
    // Connected last, so that the values copied above are not sent back to the source as if the
    // user had scrolled.
    connect(this, &QAbstractSlider::valueChanged, this,
            &KiteScrollBar::OnCurrentScrollBarValueChanged);
    UpdateStep();
    UpdateVisibility();
}

void KiteScrollBar::SetThickness(int thickness)
{
    m_thickness = std::max(1, thickness);
    ApplyFixedThickness();
    // The bar is anchored by its far edge, so a new thickness also moves it: in a parent 200 wide
    // with offset 2, a bar 8 wide sits at x 190 and one 10 wide at x 188.
    SyncGeometryToParent();
    update();
}

void KiteScrollBar::SetMargins(int margins)
{
    m_margins = std::max(0, margins);
    // Margins are part of the widget's whole extent, so the unchanged thickness is applied again
    // to recompute size, position and painting.
    SetThickness(m_thickness);
}

void KiteScrollBar::SetHandleMinLength(int length)
{
    m_handleMinLength = std::max(1, length);
    UpdateStep();
    update();
}

void KiteScrollBar::SetHandleBorderRadius(int radius)
{
    m_handleBorderRadius = std::max(0, radius);
    update();
}

void KiteScrollBar::SetHandleColorParams(const QString &color)
{
    m_handleColorParams = color;
    update();
}

void KiteScrollBar::SetHandleHoverColorParams(const QString &color)
{
    m_handleHoverColorParams = color;
    update();
}

void KiteScrollBar::SetGrooveColorParams(const QString &color)
{
    m_grooveColorParams = color;
    update();
}

void KiteScrollBar::SetHorizontalOffset(int offset)
{
    m_horizontalOffset = offset;
    SyncGeometryToParent();
}

void KiteScrollBar::SetVerticalOffset(int offset)
{
    m_verticalOffset = offset;
    SyncGeometryToParent();
}

void KiteScrollBar::OnOriginalScrollBarRangeChanged(int minimum, int maximum)
{
    setRange(minimum, maximum);
    UpdateStep();
    UpdateVisibility();
}

void KiteScrollBar::OnOriginalScrollBarValueChanged(int value)
{
    if (this->value() != value)
        setValue(value);
    update();
}

void KiteScrollBar::OnCurrentScrollBarValueChanged(int value)
{
    // Both directions test for equality first, so a change travels once and stops.
    if (m_sourceBar && m_sourceBar->value() != value)
        m_sourceBar->setValue(value);
}

void KiteScrollBar::OnOriginalScrollBarDestroyed(QObject *)
{
    // Only the pointer is cleared and the bar hidden; the source is already being destroyed and
    // must not be called any more.
    m_sourceBar = nullptr;
    hide();
}

// Takes the page step from the source, since the handle length depends on it. The single step is a
// tenth of the page, not the source's own: a page of 300 gives 30, a page of 5 would give 0 and is
// raised to 1.
void KiteScrollBar::UpdateStep()
{
    if (!m_sourceBar)
        return;
    setPageStep(m_sourceBar->pageStep());
    setSingleStep(std::max(1, m_sourceBar->pageStep() / 10));
    update();
}

void KiteScrollBar::UpdateVisibility()
{
    // Equal ends mean that the content fits. Without a source the bar is hidden too.
    const bool visible = m_sourceBar && m_sourceBar->minimum() < m_sourceBar->maximum();
    setVisible(visible);
    if (visible) {
        raise();
        SyncGeometryToParent();
    }
}

// Fixes only the dimension across the bar, margins on both sides included: thickness 4 with
// margins 2 gives 8. The length along the bar belongs to SyncGeometryToParent.
void KiteScrollBar::ApplyFixedThickness()
{
    const int extent = m_thickness + 2 * m_margins;
    if (m_orientation == Qt::Vertical)
        setFixedWidth(extent);
    else
        setFixedHeight(extent);
}

// Lays the bar along the parent's edge. With a parent of 200 by 100, offsets of 2 and an extent of
// 8, the vertical bar goes to (190, 2) with length 96 and the horizontal one to (2, 90) with
// length 196. If the parent is too small to leave a positive length, the bar keeps its former one.
void KiteScrollBar::SyncGeometryToParent()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    if (m_orientation == Qt::Vertical) {
        move(parent->width() - m_horizontalOffset - width(), m_verticalOffset);
        const int length = parent->height() - 2 * m_verticalOffset;
        if (length > 0)
            setFixedHeight(length);
    } else {
        move(m_horizontalOffset, parent->height() - m_verticalOffset - height());
        const int length = parent->width() - 2 * m_horizontalOffset;
        if (length > 0)
            setFixedWidth(length);
    }
    UpdateStep();
}

QRect KiteScrollBar::GrooveRect() const
{
    return rect().marginsRemoved(QMargins(m_margins, m_margins, m_margins, m_margins));
}

// The handle covers the share of the groove that one page has of range plus page. With a groove of
// 92, a range of 0 to 300 and a page of 100, that is 100 * 92 / 400 = 23. The remaining 69 pixels
// are its travel, so value 100 puts it 23 pixels down the groove. Without a range the result is an
// invalid rectangle, which paintEvent skips.
QRect KiteScrollBar::HandleRect() const
{
    const QRect groove = GrooveRect();
    const int range = maximum() - minimum();
    if (!groove.isValid() || range <= 0)
        return {};
    const bool vertical = m_orientation == Qt::Vertical;
    const int grooveLength = vertical ? groove.height() : groove.width();
    const int total = range + pageStep();
    const int proportional = total <= 0
        ? m_handleMinLength
        : qRound(double(pageStep()) * grooveLength / double(total));
    const int length = std::max(m_handleMinLength, std::min(grooveLength, proportional));
    const int offset = QStyle::sliderPositionFromValue(minimum(), maximum(), value(),
                                                       std::max(0, grooveLength - length),
                                                       invertedAppearance());
    if (vertical)
        return QRect(groove.x(), groove.y() + offset, groove.width(), length);
    return QRect(groove.x() + offset, groove.y(), length, groove.height());
}

int KiteScrollBar::AlongBar(const QPoint &point) const
{
    return m_orientation == Qt::Vertical ? point.y() : point.x();
}

// The inverse of HandleRect, using the same travel. Taking the drag offset and the groove start
// from the pointer position gives the handle's start: pointer 35, drag offset 10 and groove start
// 2 give 23, which in a travel of 69 over 0 to 300 is value 100. Clamping pins the handle at the
// ends when the pointer goes beyond them.
int KiteScrollBar::ValueFromHandlePos(int position) const
{
    const QRect groove = GrooveRect();
    if (maximum() - minimum() <= 0 || !groove.isValid())
        return minimum();
    const bool vertical = m_orientation == Qt::Vertical;
    const QRect handle = HandleRect();
    const int grooveLength = vertical ? groove.height() : groove.width();
    const int handleLength = vertical ? handle.height() : handle.width();
    const int span = std::max(0, grooveLength - handleLength);
    const int grooveStart = vertical ? groove.top() : groove.left();
    const int pos = std::clamp(position - m_dragOffset - grooveStart, 0, span);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span,
                                           invertedAppearance());
}

// Watches the parent without consuming anything, so the parent still handles its own resize and
// show.
bool KiteScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        SyncGeometryToParent();
    return QScrollBar::eventFilter(watched, event);
}

void KiteScrollBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || minimum() >= maximum()) {
        QScrollBar::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    const QPoint point = event->position().toPoint();
    const QRect handle = HandleRect();
    const int handleStart = m_orientation == Qt::Vertical ? handle.top() : handle.left();
    const int handleLength = m_orientation == Qt::Vertical ? handle.height() : handle.width();
    if (handle.contains(point)) {
        // Remembering where the handle was grabbed keeps it from jumping to the pointer on the
        // first move.
        m_dragOffset = AlongBar(point) - handleStart;
    } else {
        // A press on the groove centres the handle under the pointer; the drag goes on from there.
        m_dragOffset = handleLength / 2;
        setValue(ValueFromHandlePos(AlongBar(point)));
    }
    update();
    event->accept();
}

void KiteScrollBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QScrollBar::mouseMoveEvent(event);
        return;
    }
    // The new value reaches the source through OnCurrentScrollBarValueChanged, and it is the
    // source that scrolls the content.
    setValue(ValueFromHandlePos(AlongBar(event->position().toPoint())));
    event->accept();
}

void KiteScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QScrollBar::mouseReleaseEvent(event);
        return;
    }
    m_dragOffset = 0;
    m_dragging = false;
    update();
    event->accept();
}

void KiteScrollBar::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void KiteScrollBar::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}

// Paints everything itself and leaves out the base class, whose style would draw the native bar.
void KiteScrollBar::paintEvent(QPaintEvent *)
{
    if (minimum() >= maximum())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    const QColor groove = resolveColor(m_grooveColorParams, QColor());
    if (groove.isValid() && groove.alpha() > 0) {
        painter.setBrush(groove);
        painter.drawRoundedRect(GrooveRect(), m_handleBorderRadius, m_handleBorderRadius,
                                Qt::AbsoluteSize);
    }
    const QRect handle = HandleRect();
    if (!handle.isValid())
        return;
    // A drag keeps the hover colour even when the pointer slips off the narrow bar.
    const QString &handleColor =
        (m_hovered || m_dragging) ? m_handleHoverColorParams : m_handleColorParams;
    painter.setBrush(resolveColor(handleColor, QColor(255, 255, 255, 60)));
    painter.drawRoundedRect(handle, m_handleBorderRadius, m_handleBorderRadius, Qt::AbsoluteSize);
}

void KiteScrollBar::resizeEvent(QResizeEvent *event)
{
    QScrollBar::resizeEvent(event);
    UpdateStep();
}

void KiteScrollBar::showEvent(QShowEvent *event)
{
    QScrollBar::showEvent(event);
    SyncGeometryToParent();
    UpdateStep();
    // Siblings created or raised while the bar was hidden would otherwise cover it.
    raise();
}

} // namespace kite_components

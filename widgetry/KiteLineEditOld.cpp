/*
 * A line edit whose look is built in three layers during paintEvent(): its own background and
 * border, then Qt's text and cursor, then its own placeholder. The colour, border and radius
 * setters store a value and ask for a repaint, while text colour, font and padding go straight to
 * QLineEdit, which draws the text itself. Transparent palette brushes keep Qt's base fill and its
 * own placeholder from covering or doubling what is painted here. Colours arrive as strings; the
 * background and border strings are kept as given and turned into a QColor during painting.
 */
#include "KiteLineEditOld.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"
#include "KiteStyleManager.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace kite_components {

KiteLineEditOld::KiteLineEditOld(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // QLineEdit fills its contents with the Base brush after PaintBackgroundAndBorder() has run,
    // so an opaque base would hide the background painted here.
    SetPaletteBrush(QPalette::Base, Qt::transparent);
}

// Sets the brush in the active, inactive and disabled groups alike, so the colour stays the same
// when the window loses focus or the edit is disabled.
void KiteLineEditOld::SetPaletteBrush(QPalette::ColorRole role, const QColor &color)
{
    QPalette shades = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        shades.setBrush(group, role, QBrush(color, Qt::SolidPattern));
    setPalette(shades);
}

void KiteLineEditOld::SetBaseFont(const QFont &font)
{
    setFont(font);
}

// Builds the font from scratch, so italics or a family set earlier do not carry over. The language
// family has to be applied before setFont(), which stores a copy.
void KiteLineEditOld::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(font);
    setFont(font);
}

void KiteLineEditOld::SetBackgroundColorParams(const QString &color)
{
    m_backgroundColor = color;
    update();
}

void KiteLineEditOld::SetBorderColorParams(const QString &color)
{
    m_borderColor = color;
    update();
}

void KiteLineEditOld::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    update();
}

void KiteLineEditOld::SetBorderWidth(int width)
{
    m_borderWidth = width;
    update();
}

void KiteLineEditOld::SetTextColorParams(const QString &color)
{
    SetPaletteBrush(QPalette::Text, QColor(color));
}

// Switches from Qt's placeholder to PaintPlaceholder(). Until a valid colour is given here,
// m_placeholderColor is invalid and Qt's own placeholder shows.
void KiteLineEditOld::SetPlaceholderColorParams(const QString &color)
{
    m_placeholderColor = QColor(color);
    // Qt's own placeholder would show under ours.
    SetPaletteBrush(QPalette::PlaceholderText, Qt::transparent);
    update();
}

void KiteLineEditOld::SetTextPadding(const QMargins &padding)
{
    setTextMargins(padding);
}

void KiteLineEditOld::SetTextPadding(int left, int top, int right, int bottom)
{
    setTextMargins(left, top, right, bottom);
}

// With Qt::NoContextMenu the event is passed on to the parent widget, which may still show a menu
// of its own.
void KiteLineEditOld::SetContextMenuEnabled(bool enabled)
{
    setContextMenuPolicy(enabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

void KiteLineEditOld::PaintBackgroundAndBorder()
{
    // This painter ends with the method, before QLineEdit::paintEvent() opens its own on the same
    // widget; two painters must not be active on one widget at once.
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    if (ColorStrings::Paints(m_backgroundColor)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(m_backgroundColor));
        painter.drawPath(GetRoundedRectPath(QRectF(rect()), m_borderRadius));
    }
    if (m_borderWidth > 0 && !m_borderColor.isEmpty()) {
        // A pen is centred on its path, so the path is moved inwards by half the width to keep the
        // whole stroke inside the widget. A width of 2 gives an inset of 1, and the stroke covers
        // the outer 2 pixels.
        const qreal half = m_borderWidth * 0.5;
        QPen pen(QColor(m_borderColor), m_borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(GetRoundedRectPath(QRectF(rect()).adjusted(half, half, -half, -half),
                                            m_borderRadius));
    }
}

void KiteLineEditOld::PaintPlaceholder()
{
    if (!m_placeholderColor.isValid() || !text().isEmpty() || placeholderText().isEmpty())
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The contents rectangle loses 3 pixels on the left and on the right, so 200 pixels of
    // contents leave 194 for the placeholder.
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this)
                           .adjusted(3, 0, -3, 0);
    QFont placeholderFont = font();
    placeholderFont.setWeight(QFont::Weight(400));
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(placeholderFont);
    painter.setPen(m_placeholderColor);
    // Measured with the same font that is painted, weight 400 included; metrics of font() could
    // cut the text too early or too late.
    const QString shown = QFontMetrics(placeholderFont).elidedText(placeholderText(), Qt::ElideRight,
                                                                   area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// The order is the layering: the background must come before Qt's text, and the placeholder goes
// on top once Qt's painter has ended.
void KiteLineEditOld::paintEvent(QPaintEvent *event)
{
    PaintBackgroundAndBorder();
    QLineEdit::paintEvent(event);
    PaintPlaceholder();
}

// QLineEdit::paintEvent() also calls this override, so Qt's drawing and PaintPlaceholder() work
// from the same state flags.
void KiteLineEditOld::initStyleOption(QStyleOptionFrame *option) const
{
    QLineEdit::initStyleOption(option);
    // No hover look on an edit that is not being typed into.
    if (!(option->state & QStyle::State_HasFocus))
        option->state &= ~QStyle::State_MouseOver;
}

} // namespace kite_components

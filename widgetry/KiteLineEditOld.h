/*
 * Declares the line edit with its look held as plain members, which the setters fill and the two
 * Paint methods read on the next repaint.
 */
#pragma once

#include "BorderRadiusParams.h"
#include "widgetry_global.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QMargins>

namespace kite_components {

// A frameless line edit that paints its own rounded background, border and placeholder (in a
// colour of its own) over a transparent base.
class WIDGETRY_EXPORT KiteLineEditOld : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteLineEditOld)

public:
    explicit KiteLineEditOld(QWidget *parent = nullptr);
    ~KiteLineEditOld() override = default;

    void SetBaseFont(const QFont &font);
    void SetBaseFont(int pixelSize, QFont::Weight weight);
    void SetBackgroundColorParams(const QString &color);
    void SetBorderColorParams(const QString &color);
    void SetBorderRadius(const BorderRadiusParams &radius);
    void SetBorderWidth(int width);
    void SetTextColorParams(const QString &color);
    void SetPlaceholderColorParams(const QString &color);
    void SetTextPadding(const QMargins &padding);
    void SetTextPadding(int left, int top, int right, int bottom);
    void SetContextMenuEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void initStyleOption(QStyleOptionFrame *option) const override;

private:
    void PaintBackgroundAndBorder();
    void PaintPlaceholder();
    // Text colour and the hiding of Qt's base and placeholder go through this one helper, so they
    // cover the same palette groups.
    void SetPaletteBrush(QPalette::ColorRole role, const QColor &color);

    // Zero, the default, means no border is drawn, whatever m_borderColor holds.
    int m_borderWidth = 0;
    BorderRadiusParams m_borderRadius;
    // An empty string also turns the border off, even when a width is set.
    QString m_borderColor;
    QString m_backgroundColor;
    // Stays invalid until a colour is set, and PaintPlaceholder() paints nothing while it is
    // invalid.
    QColor m_placeholderColor;
};

} // namespace kite_components

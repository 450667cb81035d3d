// Shared by the widget tests: what a widget paints, onto a transparent picture of its size.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

namespace widget_paint {

// The widget alone by default; QWidget::DrawChildren adds its children.
inline QImage paintOf(QWidget &widget, QWidget::RenderFlags flags = QWidget::RenderFlags())
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

} // namespace widget_paint

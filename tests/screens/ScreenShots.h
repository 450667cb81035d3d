// Shared by the screenshot programs: where the pictures go and how a window is pictured.
#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace screens {

// VELDMARK_SCREENS_DIR, made when missing.
inline QString screensDir()
{
    const QString dir = qEnvironmentVariable("VELDMARK_SCREENS_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

inline QString pathOf(const QString &name)
{
    return QDir(screensDir()).filePath(name + QStringLiteral(".png"));
}

// The widget as it paints itself, children included; translucent parts stay translucent.
inline QImage pictureOf(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The widget over a plain backdrop, for windows whose translucency would otherwise show as
// whatever the viewer puts behind a picture.
inline QImage pictureOver(QWidget &widget, const QColor &backdrop, int margin)
{
    const QImage own = pictureOf(widget);
    const qreal ratio = own.devicePixelRatio();
    QImage canvas(own.size() + QSize(2 * margin, 2 * margin) * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(backdrop);
    QPainter painter(&canvas);
    painter.drawImage(QPointF(margin, margin), own);
    painter.end();
    return canvas;
}

// Writes the picture as <name>.png; false when it could not be written.
inline bool save(const QImage &image, const QString &name)
{
    return !image.isNull() && image.save(pathOf(name));
}

} // namespace screens

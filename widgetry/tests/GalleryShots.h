// Shared by the gallery programs: takes a picture of a widget into VELDMARK_GALLERY_DIR and
// checks pixels of it against the colours the widget was given.
#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace gallery {

inline QString galleryDir()
{
    // The temporary directory is used just when the variable is not set.
    const QString dir = qEnvironmentVariable("VELDMARK_GALLERY_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

inline QImage shoot(QWidget &widget, const QString &name)
{
    // ARGB32 is not premultiplied, so pixel checks read the plain colour values.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.save(QDir(galleryDir()).filePath(name + QStringLiteral(".png")));
    return image;
}

// Compares channel by channel and ignores alpha: with the default tolerance an expected 21 accepts
// 18 to 24.
inline bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return qAbs(actual.red() - expected.red()) <= tolerance
           && qAbs(actual.green() - expected.green()) <= tolerance
           && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// QRect's bottom() and right() belong to the area, hence <=. An empty area gives 0; the area must
// lie within the image.
inline int brightest(const QImage &image, const QRect &area)
{
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

} // namespace gallery

// A macro, because QVERIFY2 has to return from the test function itself. Its image, x and y
// arguments are evaluated more than once.
#define VERIFY_COLOUR_WITHIN(image, x, y, expected, tolerance)                                   \
    QVERIFY2(gallery::near((image).pixelColor((x), (y)), (expected), (tolerance)),                \
             qPrintable(QStringLiteral("(%1,%2) is %3").arg(x).arg(y)                             \
                            .arg((image).pixelColor((x), (y)).name(QColor::HexArgb))))
#define VERIFY_COLOUR(image, x, y, expected) VERIFY_COLOUR_WITHIN(image, x, y, expected, 3)

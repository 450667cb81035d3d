// Paints the installer's built-in pictures: the window's background per language (1600 x 960
// for the 800 x 480 content), the large button's plate, the title buttons and the language
// box's arrows. The resource tree carries the result; run it when a picture changes:
//   installer_paint_artwork Installer/resources/images
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

// A new QImage holds uninitialised pixels, so the fill is needed before anything is drawn that
// leaves part of the picture uncovered or has antialiased edges.
QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Fills a jagged silhouette from the line of peaks down to the bottom edge. The peaks come from a
// generator with a fixed seed, so the same seed gives the same ridge for every language and every
// run; a new seed changes the skyline.
void paintRidge(QPainter &painter, const QSize &size, qreal base, qreal height, quint32 seed, const QColor &color)
{
    QRandomGenerator random(seed);
    QPainterPath ridge;
    ridge.moveTo(0, size.height());
    ridge.lineTo(0, base);
    const int steps = 14;
    for (int i = 1; i <= steps; ++i) {
        const qreal x = size.width() * i / qreal(steps);
        // y grows downwards, so a peak is subtracted from base. The factor runs from 0.3 to just
        // under 1: with base 700 and height 160 the peaks lie between 652 and just above 540.
        const qreal y = base - height * (0.3 + 0.7 * random.generateDouble());
        ridge.lineTo(x, y);
    }
    // The last step already reached x = width, so this edge drops straight down at the right
    // border.
    ridge.lineTo(size.width(), size.height());
    ridge.closeSubpath();
    painter.fillPath(ridge, color);
}

// Dusk over a moorland with the product's name above the buttons.
QImage background(const QString &title, const QString &family)
{
    const QSize size(1600, 960);
    // Needs no transparent start as in blank(), because the opaque sky covers every pixel first.
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0.0, QColor(0x14, 0x1C, 0x33));
    sky.setColorAt(0.5, QColor(0x6B, 0x3A, 0x3F));
    sky.setColorAt(0.75, QColor(0xC9, 0x7B, 0x45));
    sky.setColorAt(1.0, QColor(0x24, 0x18, 0x12));
    painter.fillRect(image.rect(), sky);
    // Centre (1152, 595.2) with radius 240. Beyond the radius the gradient goes on with its last
    // colour, whose alpha is 0, so filling the whole picture leaves the rest of the sky as it was.
    QRadialGradient sun(size.width() * 0.72, size.height() * 0.62, size.height() * 0.25);
    sun.setColorAt(0, QColor(0xFF, 0xE3, 0x9A, 230));
    sun.setColorAt(1, QColor(0xFF, 0xE3, 0x9A, 0));
    painter.fillRect(image.rect(), sun);
    // Painted from far to near: each following ridge starts lower and is darker, and covers the
    // foot of the one before. Another order would hide the near ridges behind the far ones.
    paintRidge(painter, size, 700, 160, 7, QColor(0x3A, 0x26, 0x2A));
    paintRidge(painter, size, 800, 120, 11, QColor(0x24, 0x18, 0x1A));
    paintRidge(painter, size, 890, 70, 13, QColor(0x14, 0x0E, 0x0F));

    QFont font(family);
    // A size in pixels keeps the title the same whatever the screen's resolution; a point size
    // would scale with it.
    font.setPixelSize(120);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    painter.setFont(font);
    const QRect band(0, 150, size.width(), 220);
    // The shadow goes first, 6 pixels lower and half transparent, so that the gold title drawn
    // afterwards lies on top of it.
    painter.setPen(QColor(0, 0, 0, 120));
    painter.drawText(band.translated(0, 6), Qt::AlignCenter, title);
    // The gradient spans the band's height in picture coordinates, so all letters share one run of
    // colour from light to dark.
    QLinearGradient gold(0, band.top(), 0, band.bottom());
    gold.setColorAt(0, QColor(0xFF, 0xF0, 0xC0));
    gold.setColorAt(1, QColor(0xE0, 0x9A, 0x3C));
    painter.setPen(QPen(QBrush(gold), 1));
    painter.drawText(band, Qt::AlignCenter, title);
    return image;
}

// The large button's plate: a rounded gold bar with a light top edge (2x of 244 x 70).
QImage buttonBackground()
{
    QImage image = blank(488, 140);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    // The inset of 2 leaves room for the outline: a pen 3 wide reaches 1.5 beyond the path, which
    // stays inside the picture.
    plate.addRoundedRect(QRectF(2, 2, 484, 136), 20, 20);
    QLinearGradient fill(0, 0, 0, 140);
    fill.setColorAt(0, QColor(0xFF, 0xE6, 0x9C));
    fill.setColorAt(1, QColor(0xE8, 0xB4, 0x52));
    painter.fillPath(plate, fill);
    painter.setPen(QPen(QColor(0xFF, 0xF6, 0xD8), 3));
    painter.drawPath(plate);
    return image;
}

// A 24 x 24 title icon drawn at 2x: a white bar or a cross.
QImage titleIcon(bool cross, const QColor &color)
{
    QImage image = blank(48, 48);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap));
    if (cross) {
        // Both strokes cross at (24, 24), the middle of the 48-pixel picture, and the bar below is
        // centred on the same point.
        painter.drawLine(QPointF(16, 16), QPointF(32, 32));
        painter.drawLine(QPointF(32, 16), QPointF(16, 32));
    } else {
        painter.drawLine(QPointF(15, 24), QPointF(33, 24));
    }
    return image;
}

// A 16 x 16 chevron at 2x, down or (list open) up.
QImage arrow(bool up, const QColor &color)
{
    QImage image = blank(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The open ends and the tip swap heights: down has its ends at 13 and its tip at 19, up the
    // reverse, so both arrows stay centred on 16.
    const qreal top = up ? 19 : 13;
    const qreal tip = up ? 13 : 19;
    painter.drawPolyline(QPolygonF({QPointF(10, top), QPointF(16, tip), QPointF(22, top)}));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing text needs the application object. It also takes Qt's own options, such as
    // -platform, out of argc, so the count is checked after it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: installer_paint_artwork <image folder>\n";
        return 2;
    }
    // The folder has to exist already: nothing here creates it, and without it each save fails.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    struct Title
    {
        const char *code;
        const char *text;
        const char *family;
    };
    const Title titles[] = {{"en_US", "VELDMARK", "Noto Serif"},
                            {"ja_JP", "ヴェルドマーク", "Noto Serif CJK JP"},
                            {"ko_KR", "벨드마크", "Noto Serif CJK KR"},
                            {"zh_CN", "维尔德马克", "Noto Serif CJK SC"},
                            {"zh_TW", "維爾德馬克", "Noto Serif CJK TC"}};
    int failures = 0;
    auto save = [&](const QImage &image, const QString &name) {
        // PNG is lossless, so the low quality value only asks for a smaller file. A failed save is
        // counted and the run goes on, so one bad picture does not stop the others, but the exit
        // code becomes 1.
        if (!image.save(out.filePath(name), "PNG", 9)) {
            QTextStream(stderr) << "failed: " << name << "\n";
            ++failures;
        }
    };
    // The titles hold characters outside Latin-1 and need the UTF-8 conversion. The code becomes
    // the file name, as in "en_US_main_thumbnail.png".
    for (const Title &title : titles)
        save(background(QString::fromUtf8(title.text), QString::fromLatin1(title.family)),
             QStringLiteral("%1_main_thumbnail.png").arg(QLatin1String(title.code)));
    save(buttonBackground(), QStringLiteral("BtnBackground.png"));
    save(titleIcon(false, Qt::white), QStringLiteral("Minimize.png"));
    save(titleIcon(true, Qt::white), QStringLiteral("Close.png"));
    save(titleIcon(true, QColor(0xFF, 0xFF, 0xFF, 90)), QStringLiteral("Close_disabled.png"));
    save(arrow(false, QColor(0xFF, 0xFF, 0xFF, 200)), QStringLiteral("arrow_down.png"));
    save(arrow(true, Qt::white), QStringLiteral("arrow_downon.png"));
    return failures == 0 ? 0 : 1;
}

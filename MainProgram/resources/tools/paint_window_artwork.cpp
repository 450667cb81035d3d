// Paints the main window's built-in pictures: the application icon, the game's icon, the
// home page's built-in background and the backgrounds of its text tabs. The resource tree carries the result; run it when a picture
// changes:
//   launcher_paint_window_artwork MainProgram/resources/imgs
#include <QDir>
#include <QFileInfo>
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

// The suite's mark: a double peak in gold under a small star.
void paintMark(QPainter &painter, const QRectF &box)
{
    // All points are fractions of the box, so the mark scales with it. In the app icon's box of
    // 160 by 168 at (48, 40), the first point lands at (64, 90.4).
    const qreal w = box.width();
    const qreal h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath peaks;
    peaks.moveTo(o + QPointF(0.10 * w, 0.30 * h));
    peaks.lineTo(o + QPointF(0.50 * w, 0.86 * h));
    peaks.lineTo(o + QPointF(0.90 * w, 0.30 * h));
    peaks.lineTo(o + QPointF(0.74 * w, 0.30 * h));
    // The inner edge turns at 0.64 where the outer one turns at 0.86, which leaves a band between
    // them instead of a solid triangle.
    peaks.lineTo(o + QPointF(0.50 * w, 0.64 * h));
    peaks.lineTo(o + QPointF(0.26 * w, 0.30 * h));
    peaks.closeSubpath();
    QLinearGradient gold(o, o + QPointF(0, h));
    gold.setColorAt(0, QColor(0xFF, 0xE3, 0x9A));
    gold.setColorAt(1, QColor(0xE0, 0x9A, 0x3C));
    painter.fillPath(peaks, gold);
    QPainterPath star;
    const QPointF c = o + QPointF(0.50 * w, 0.20 * h);
    const qreal r = 0.07 * w;
    star.moveTo(c + QPointF(0, -r));
    // With the centre as control point each side bends inwards, which makes four sharp tips rather
    // than a circle.
    star.quadTo(c, c + QPointF(r, 0));
    star.quadTo(c, c + QPointF(0, r));
    star.quadTo(c, c + QPointF(-r, 0));
    star.quadTo(c, c + QPointF(0, -r));
    painter.fillPath(star, QColor(0xFF, 0xF4, 0xD6));
}

QImage appIcon()
{
    const int side = 256;
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the corners outside the plate must be cleared before
    // painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(8, 8, side - 16, side - 16), 56, 56);
    QLinearGradient fill(0, 0, side, side);
    fill.setColorAt(0, QColor(0x1B, 0x3A, 0x5C));
    fill.setColorAt(1, QColor(0x3A, 0x1F, 0x5C));
    painter.fillPath(plate, fill);
    // The pen is 4 wide and centred on the plate's edge, so the rim reaches 2 pixels beyond the
    // plate and still ends 6 pixels inside the image.
    painter.setPen(QPen(QColor(255, 255, 255, 60), 4));
    painter.drawPath(plate);
    paintMark(painter, QRectF(48, 40, side - 96, side - 88));
    return image;
}

// A small picture of the game's world: a keep on a hill at dusk.
QImage gameIcon()
{
    const int side = 128;
    QImage image(side, side, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, side);
    sky.setColorAt(0, QColor(0x24, 0x2E, 0x5A));
    sky.setColorAt(0.7, QColor(0xD0, 0x74, 0x48));
    sky.setColorAt(1, QColor(0x5A, 0x2A, 0x22));
    painter.fillRect(image.rect(), sky);
    // Without a pen the shapes below get no outline and join into one silhouette.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xE8, 0xB0));
    painter.drawEllipse(QPointF(92, 40), 12, 12);
    QPainterPath hill;
    hill.moveTo(0, 100);
    hill.cubicTo(30, 82, 80, 84, 128, 96);
    hill.lineTo(128, 128);
    hill.lineTo(0, 128);
    painter.fillPath(hill, QColor(0x1E, 0x22, 0x2A));
    painter.setBrush(QColor(0x1E, 0x22, 0x2A));
    // The three parts of the keep end at y = 90 (58 + 32, 68 + 22, 62 + 28), a little below the
    // hill's edge there, and share its colour, so no gap shows.
    painter.drawRect(QRectF(40, 58, 14, 32));
    painter.drawRect(QRectF(54, 68, 22, 22));
    painter.drawRect(QRectF(76, 62, 10, 28));
    for (int i = 0; i < 3; ++i)
        painter.drawRect(QRectF(40 + i * 5, 54, 3, 5));
    painter.setBrush(QColor(0xFF, 0xC8, 0x6A));
    painter.drawRect(QRectF(45, 66, 3, 5));
    painter.drawRect(QRectF(63, 74, 4, 6));
    return image;
}

// The home page's built-in background: a dusk over layered ridges with a keep and a lake.
QImage background()
{
    const int w = 1280;
    const int h = 720;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient ends at 504 of 720; below that its last colour simply continues until the
    // ridges and the lake cover it.
    QLinearGradient sky(0, 0, 0, h * 0.7);
    sky.setColorAt(0.0, QColor(0x14, 0x1C, 0x3C));
    sky.setColorAt(0.45, QColor(0x4A, 0x3A, 0x6A));
    sky.setColorAt(0.8, QColor(0xC8, 0x70, 0x4C));
    sky.setColorAt(1.0, QColor(0xF0, 0xB0, 0x6A));
    painter.fillRect(image.rect(), sky);

    // A fixed seed gives the same stars on each run, so repainting does not change the picture.
    // Position and alpha come in turn from one sequence, so reordering the draws moves the stars.
    QRandomGenerator stars(20240521);
    for (int i = 0; i < 140; ++i) {
        const qreal x = stars.bounded(w);
        const qreal y = stars.bounded(int(h * 0.4));
        const int alpha = 60 + stars.bounded(160);
        // This pen setting stays in force after the loop: the disc, the keep and the streaks on
        // the lake rely on it for having no outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 250, 235, alpha));
        painter.drawEllipse(QPointF(x, y), 1.1, 1.1);
    }
    QRadialGradient glow(w * 0.68, h * 0.52, h * 0.35);
    glow.setColorAt(0, QColor(0xFF, 0xE0, 0xA0, 200));
    glow.setColorAt(1, QColor(0xFF, 0xE0, 0xA0, 0));
    // Beyond its radius of 252 the glow continues with alpha 0, so filling the whole image leaves
    // the rest unchanged.
    painter.fillRect(image.rect(), glow);
    painter.setBrush(QColor(0xFF, 0xEE, 0xC8));
    painter.drawEllipse(QPointF(w * 0.68, h * 0.5), 34, 34);

    const struct Ridge
    {
        qreal base;
        qreal amplitude;
        QColor colour;
        int seed;
    } ridges[] = {
        {0.58, 0.10, QColor(0x6A, 0x4A, 0x6A), 3},
        {0.66, 0.09, QColor(0x46, 0x34, 0x52), 7},
        {0.74, 0.07, QColor(0x2A, 0x22, 0x36), 11},
    };
    // Painted from far to near: each later ridge has a lower base and a darker colour and covers
    // the foot of the one before.
    for (const Ridge &ridge : ridges) {
        // Each ridge has its own generator, so changing one leaves the outlines of the others
        // alone.
        QRandomGenerator random(ridge.seed);
        QPainterPath path;
        path.moveTo(0, h);
        qreal y = h * ridge.base;
        path.lineTo(0, y);
        for (int x = 0; x <= w; x += 64) {
            // A point only rises from the base: the first ridge stays between 417.6 and 345.6.
            // Steps of 64 divide 1280 evenly, so the last point falls on the right edge.
            y = h * (ridge.base - ridge.amplitude * random.bounded(1.0));
            path.lineTo(x, y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        painter.fillPath(path, ridge.colour);
    }

    // The keep on the nearest ridge.
    const QColor keep(0x1A, 0x16, 0x22);
    painter.setBrush(keep);
    // Its foot lies inside the nearest ridge, below that ridge's lowest point.
    const qreal foot = h * 0.78;
    const qreal left = w * 0.22;
    painter.drawRect(QRectF(left, h * 0.56, 36, foot - h * 0.56));
    painter.drawRect(QRectF(left + 36, h * 0.62, 70, foot - h * 0.62));
    painter.drawRect(QRectF(left + 106, h * 0.59, 24, foot - h * 0.59));
    for (int i = 0; i < 4; ++i)
        painter.drawRect(QRectF(left + i * 10, h * 0.56 - 10, 6, 10));
    painter.setBrush(QColor(0xFF, 0xC0, 0x60));
    painter.drawRect(QRectF(left + 14, h * 0.60, 6, 10));
    painter.drawRect(QRectF(left + 62, h * 0.66, 8, 12));

    // A lake across the foreground with the glow mirrored in it.
    QLinearGradient lake(0, h * 0.8, 0, h);
    lake.setColorAt(0, QColor(0x3A, 0x2E, 0x4A));
    lake.setColorAt(1, QColor(0x12, 0x10, 0x1C));
    painter.fillRect(QRectF(0, h * 0.8, w, h * 0.2), lake);
    painter.setBrush(QColor(0xFF, 0xD8, 0x9A, 70));
    // Each streak starts 6 further right and is 12 narrower than the last, so they stay centred
    // under the disc while the width shrinks from 120 to 36 at i = 7.
    for (int i = 0; i < 8; ++i)
        painter.drawRoundedRect(QRectF(w * 0.68 - 60 + i * 6, h * 0.82 + i * 14, 120 - i * 12, 3), 1.5, 1.5);
    painter.end();
    return image;
}

// A text tab's background, stretched over the tab: the chosen tab glows warmly towards a gold
// line along its bottom; the others show nothing behind their text.
QImage noticeTab(bool selected)
{
    QImage image(267, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!selected)
        return image;
    QPainter painter(&image);
    QLinearGradient glow(0, 0, 0, 96);
    glow.setColorAt(0, QColor(0xFF, 0xD4, 0x79, 0));
    glow.setColorAt(1, QColor(0xFF, 0xD4, 0x79, 56));
    // The glow takes the top 88 rows and the line the last 8, so the two do not overlap.
    painter.fillRect(QRect(0, 0, 267, 88), glow);
    QLinearGradient line(0, 0, 267, 0);
    line.setColorAt(0, QColor(0xFF, 0xB6, 0x1A, 60));
    line.setColorAt(0.5, QColor(0xFF, 0xB6, 0x1A));
    line.setColorAt(1, QColor(0xFF, 0xB6, 0x1A, 60));
    painter.fillRect(QRect(0, 88, 267, 8), line);
    return image;
}

bool save(const QImage &image, const QString &path)
{
    // QImage::save does not create folders, so the target's folder has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (image.save(path))
        return true;
    QTextStream(stderr) << "cannot write " << path << '\n';
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Counted after the application object is built, because that removes the options Qt itself
    // handles, such as -platform, from argc and argv.
    if (argc != 2) {
        QTextStream(stderr) << "usage: launcher_paint_window_artwork <imgs folder>\n";
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // The chain stops at the first failure; pictures saved before it stay on disk.
    const bool ok = save(appIcon(), root.filePath(QStringLiteral("topbar/AppIco.png")))
                    && save(gameIcon(), root.filePath(QStringLiteral("contents/bottom_game_icon_showthumbpic.png")))
                    && save(background(), root.filePath(QStringLiteral("background/main_thumbnail.png")))
                    && save(noticeTab(false), root.filePath(QStringLiteral("contents/notice_btn_bk.png")))
                    && save(noticeTab(true), root.filePath(QStringLiteral("contents/notice_btn_sel_bk.png")));
    return ok ? 0 : 1;
}

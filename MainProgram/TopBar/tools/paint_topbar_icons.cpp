// Paints the top bar's pictures: the login button's person (20x20, white and the hover gold)
// and the recharge button's gem (36x36, plain and lit), each at twice its size for sharp
// scaling. The resource tree carries the result; run it when a picture changes:
//   launcher_paint_topbar_icons MainProgram/TopBar/resources/imgs/topbar
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kGold(0xFF, 0xB6, 0x1A);

QImage canvas(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A head and shoulders in a 20-unit square.
QImage person(const QColor &colour)
{
    QImage image = canvas(40);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(6.5, 2.5, 7, 7));
    QPainterPath shoulders;
    shoulders.moveTo(3, 18);
    shoulders.cubicTo(3, 13, 6.5, 11, 10, 11);
    shoulders.cubicTo(13.5, 11, 17, 13, 17, 18);
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
    painter.end();
    return image;
}

// A cut gem in a 36-unit square; the lit one is gold with a brighter facet.
QImage gem(bool lit)
{
    QImage image = canvas(72);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    const QColor body = lit ? kGold : QColor(0xFF, 0xFF, 0xFF, 0xD9);
    const QColor facet = lit ? QColor(0xFF, 0xE0, 0x8A) : QColor(0xFF, 0xFF, 0xFF);
    QPainterPath outline;
    outline.moveTo(12, 10);
    outline.lineTo(24, 10);
    outline.lineTo(28, 15);
    outline.lineTo(18, 27);
    outline.lineTo(8, 15);
    outline.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawPath(outline);
    QPainterPath top;
    top.moveTo(14, 11.5);
    top.lineTo(22, 11.5);
    top.lineTo(24.5, 15);
    top.lineTo(11.5, 15);
    top.closeSubpath();
    painter.setBrush(facet);
    painter.drawPath(top);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20, 0x80), 0.8));
    painter.drawLine(QPointF(11.5, 15), QPointF(18, 26));
    painter.drawLine(QPointF(24.5, 15), QPointF(18, 26));
    painter.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: launcher_paint_topbar_icons <png folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QList<QPair<QString, QImage>> pictures{
        {QStringLiteral("LoginIcon.png"), person(kWhite)},
        {QStringLiteral("LoginIconHover.png"), person(kGold)},
        {QStringLiteral("recharge.png"), gem(false)},
        {QStringLiteral("recharge_hover.png"), gem(true)},
    };
    int failures = 0;
    for (const auto &[name, image] : pictures) {
        if (!image.save(out.filePath(name), "PNG", 9)) {
            QTextStream(stderr) << "failed: " << name << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

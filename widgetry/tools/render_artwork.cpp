// Renders the hand-drawn SVG artwork of the widget set into the PNG pictures the resource tree
// carries, each at its document size, 8-bit RGBA. Run it when the artwork changes:
//   widgetry_render_artwork widgetry/resources/artwork widgetry/resources/imgs
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: widgetry_render_artwork <svg folder> <png folder>\n";
        return 2;
    }
    const QDir in(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    int failures = 0;
    for (const QString &name : in.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QSvgRenderer renderer(in.filePath(name));
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString target = out.filePath(name.chopped(4) + QStringLiteral(".png"));
        if (!renderer.isValid() || !image.save(target, "PNG", 9)) {
            QTextStream(stderr) << "failed: " << name << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

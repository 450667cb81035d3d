// Paints the placeholder icons of the social-media bar: a flat disc in a colour of its own with
// the service's initial in white, 72x72 (twice the bar's 36x36 buttons). The resource tree carries
// the result; run it when the list changes:
//   launcher_paint_social_icons MainProgram/Content/resources/imgs/socialMedia \
//     MainProgram/TopBar/resources/imgs/topbar
// The second folder gets the customer-service button's icon, drawn the same way.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace {

struct Icon
{
    const char *file;
    const char *colour;
};

// File names as the built-in configuration names them, letter case included.
constexpr Icon kIcons[] = {
    {"x", "#1F1F1F"},        {"youtube", "#E02F2F"}, {"discord", "#5865F2"},
    {"facebook", "#1877F2"}, {"reddit", "#FF4500"},  {"instagram", "#C13584"},
    {"tiktok", "#25252B"},   {"Naver", "#03C75A"},   {"kakao", "#E6C400"},
    {"telegram", "#229ED9"}, {"vk", "#0077FF"},      {"twitch", "#9146FF"},
    // Entries server templates may name.
    {"BLBL", "#E8739A"},     {"WB", "#D8362A"},      {"Tap", "#14B9C8"},
    {"weixin", "#2AAE67"},
};

constexpr Icon kServiceIcon = {"Service", "#C8962E"};

constexpr int kSide = 72;

QImage paintIcon(const Icon &icon)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QString::fromLatin1(icon.colour)));
    painter.drawEllipse(QRectF(1, 1, kSide - 2, kSide - 2));
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(kSide / 2);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString initial = QString::fromLatin1(icon.file).left(1).toUpper();
    painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, initial);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        QTextStream(stderr) << "usage: launcher_paint_social_icons <png folder> [<service icon folder>]\n";
        return 2;
    }
    int failures = 0;
    const auto paintInto = [&failures](const QDir &out, const Icon &icon) {
        const QString target = out.filePath(QString::fromLatin1(icon.file) + QStringLiteral(".png"));
        if (!paintIcon(icon).save(target, "PNG", 9)) {
            QTextStream(stderr) << "failed: " << target << "\n";
            ++failures;
        }
    };
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const Icon &icon : kIcons)
        paintInto(out, icon);
    if (argc == 3)
        paintInto(QDir(QString::fromLocal8Bit(argv[2])), kServiceIcon);
    return failures == 0 ? 0 : 1;
}

/*
 * Builds icon images from ready images, raster files or recoloured SVGs. GetImage is the main
 * path: it checks the parameters, lets AdjustIconParams fill in defaults and convert the size to
 * device pixels, gets the base picture, then applies opacity and finally the ring and plate. Base
 * pictures from compiled-in resources go through a shared cache guarded by a mutex, while disk
 * files are read again. Failures travel as null images, which the later steps pass on.
 */
#include "ColorStrings.h"
#include "KiteDrawing.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtMath>

#include <new>

namespace kite_components {

namespace {

// Drops the alpha, giving "#RRGGBB" in capitals. The replacements in the SVG text are
// case-sensitive, so an origin colour is found only where the file writes it in capitals too.
QString upperName(const QColor &color)
{
    return color.name(QColor::HexRgb).toUpper();
}

// Replaces the colour name `origin` by `target`. At full opacity every occurrence changes; a
// translucent target rewrites only fill/stroke attributes that carry an opacity of 1, so the
// opacity can be written beside the colour.
void recolour(QString &svg, const QString &origin, const QString &target, double opacity)
{
    if (opacity == 1.0) {
        svg.replace(origin, target);
        return;
    }
    // With origin #000000, target #FF0000 and opacity 0.5, fill="#000000" fill-opacity="1" becomes
    // fill="#FF0000" fill-opacity="0.5". The two attributes must stand side by side in this order
    // to match.
    const QString alpha = QString::number(opacity, 'g', QLocale::FloatingPointShortest);
    for (const QLatin1String attr : {QLatin1String("stroke"), QLatin1String("fill")}) {
        const QString pattern = QStringLiteral("%1=\"%2\" %1-opacity=\"%3\"");
        svg.replace(pattern.arg(attr, origin, QStringLiteral("1")), pattern.arg(attr, target, alpha));
    }
}

QImage transparentCanvas(const QSize &size, QImage::Format format)
{
    if (size.isEmpty())
        return {};
    QImage image(size, format);
    if (image.isNull())
        return {};
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is painted
    // over it.
    image.fill(Qt::transparent);
    return image;
}

QImage loadRasterIcon(const QString &path, const QSize &size)
{
    QImageReader reader(path);
    return GetScaledImage(reader.read(), size);
}

// The pictures of compiled-in icons by what they are drawn from. A window builds the same few
// icons many times over: every button draws each of its states, and a label draws its icon
// again on every show and resize. Resources never change while the program runs, so their
// pictures are kept; files on disk are read every time, as they may be replaced (a new content
// template). Icons are built on pool threads too, hence the lock.
class ResourceIconPictures
{
public:
    // Returns the picture kept under key, or calls build and keeps its result. The lock is
    // released while build runs, so a slow drawing doesn't hold up other threads; two threads that
    // miss the same key may both draw it, with the same result.
    template<typename Build>
    QImage get(const QString &key, Build build)
    {
        {
            const QMutexLocker lock(&m_mutex);
            const auto found = m_pictures.constFind(key);
            if (found != m_pictures.cend())
                return *found;
        }
        const QImage picture = build();
        const QMutexLocker lock(&m_mutex);
        const qsizetype bytes = picture.sizeInBytes();
        // Failed pictures are not kept, so the next call tries again. Neither are those above 512
        // KiB: at four bytes a pixel, 362x362 (524176 bytes) is kept and 363x363 is not.
        if (picture.isNull() || bytes > kMaxBytes / 16)
            return picture;
        // When the total would pass 8 MiB the whole cache is emptied, which needs no record of
        // use; pictures still wanted are simply drawn again.
        if (m_bytes + bytes > kMaxBytes) {
            m_pictures.clear();
            m_bytes = 0;
        }
        m_pictures.insert(key, picture);
        m_bytes += bytes;
        return picture;
    }

private:
    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;
    // Guards both m_pictures and m_bytes, which must change together.
    QMutex m_mutex;
    QHash<QString, QImage> m_pictures;
    qsizetype m_bytes = 0;
};

ResourceIconPictures &resourceIconPictures()
{
    // Built on first use; C++ makes that initialisation thread-safe, which matters as icons are
    // also built on pool threads.
    static ResourceIconPictures pictures;
    return pictures;
}

bool isResourcePath(const QString &path)
{
    return path.startsWith(QLatin1String(":/")) || path.startsWith(QLatin1String("qrc:/"));
}

// The recoloured SVG or the scaled raster picture the adjusted parameters name, before any
// opacity, ring or plate is applied.
QImage buildBasePicture(const IconParams &adjusted)
{
    const bool svg = IsSvg(adjusted.icon_path_);
    const auto build = [&adjusted, svg] {
        return svg ? GetImageFromSvg(adjusted) : loadRasterIcon(adjusted.icon_path_, adjusted.size_);
    };
    // A disk file goes straight to build, so a replaced file shows at the next call.
    if (!isResourcePath(adjusted.icon_path_))
        return build();
    // The key holds everything the picture is drawn from: path, size in device pixels, colours.
    const QString key = svg ? adjusted.IconKey()
                            : QStringLiteral("%1_%2_%3").arg(adjusted.icon_path_, QString::number(adjusted.size_.width()),
                                                             QString::number(adjusted.size_.height()));
    // The key is empty when the border has used up the whole size, so such a picture never enters
    // the cache.
    if (key.isEmpty())
        return build();
    return resourceIconPictures().get(key, build);
}

void fillIfValid(QPainter &painter, const QString &color)
{
    const QColor c = ColorStrings::ToColor(color);
    // An invalid colour gets no brush, as Qt would paint it black. With the pen off too, the shape
    // then leaves no trace.
    painter.setBrush(c.isValid() ? QBrush(c) : QBrush(Qt::NoBrush));
}

} // namespace

bool IsSvg(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("svg");
}

// Copies in to out and resolves what the caller left unset. For an SVG the first colour falls back
// to color_params_ and the second to the resolved first, so the order of the two tests matters.
// Raster files keep their colours, so only their opacity is resolved.
void AdjustIconParams(IconParams &out, const IconParams &in)
{
    out = in;
    if (IsSvg(in.icon_path_)) {
        if (in.color_params1_.isEmpty())
            out.color_params1_ = in.color_params_;
        if (in.color_params2_.isEmpty())
            out.color_params2_ = out.color_params1_;
        // -1 stands for "not set". If both colours are "#80FF0000", their alpha of 128/255 becomes
        // the opacity of the whole picture, and GetSvgData writes the colour without it, so it is
        // applied once. With different alphas this stays 1 and the SVG text carries them.
        if (out.opacity_ == -1.0) {
            if (out.color_params1_.isEmpty()) {
                out.opacity_ = 1.0;
            } else {
                const double a1 = ColorStrings::ToColor(out.color_params1_).alphaF();
                const double a2 = ColorStrings::ToColor(out.color_params2_).alphaF();
                out.opacity_ = (a1 == a2) ? a1 : 1.0;
            }
        }
    } else if (out.opacity_ == -1.0) {
        out.opacity_ = 1.0;
    }
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The border is counted in device pixels and taken off here, as the ring adds it back later:
    // 24 at a ratio of 1.5 with a border of 2 gives 36 - 4 = 32, and the finished icon is 36 wide
    // again.
    out.size_ = QSize(qRound(in.size_.width() * ratio) - 2 * in.border_width_,
                      qRound(in.size_.height() * ratio) - 2 * in.border_width_);
}

// Returns the SVG text with its colours replaced, or empty data if the file can't be read. Expects
// parameters that went through AdjustIconParams, as the replacement colours come from
// color_params1_ and color_params2_ only.
QByteArray GetSvgData(const IconParams &params)
{
    QString svg;
    try {
        QFile file(params.icon_path_);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            svg = QString::fromUtf8(file.readAll());
    } catch (const std::bad_alloc &) {
        qWarning().noquote() << "GetSvgData. read data failed! path: " + params.icon_path_;
        return {};
    }
    if (params.color_params_.isEmpty() && params.color_params1_.isEmpty()
        && params.color_params2_.isEmpty())
        return svg.toUtf8();
    // Colour names become hex first, so that the searches below, which look only for hex, find
    // them as well.
    svg.replace(QLatin1String("black"), QLatin1String("#000000"));
    svg.replace(QLatin1String("white"), QLatin1String("#FFFFFF"));
    const QColor c1 = ColorStrings::ToColor(params.color_params1_);
    const QColor c2 = ColorStrings::ToColor(params.color_params2_);
    if (params.origin_color1_.isValid() || params.origin_color2_.isValid()) {
        const bool same = (c1 == c2);
        if (params.origin_color1_.isValid())
            recolour(svg, upperName(params.origin_color1_), upperName(c1), same ? 1.0 : c1.alphaF());
        if (params.origin_color2_.isValid())
            recolour(svg, upperName(params.origin_color2_), upperName(c2), same ? 1.0 : c2.alphaF());
    } else {
        // Without an origin colour every six-digit hex colour takes the first colour, which gives
        // a one-colour icon; the second plays no part.
        static const QRegularExpression anyHex(QStringLiteral("#([a-fA-F]|[0-9]){6}"));
        svg.replace(anyHex, upperName(c1));
    }
    return svg.toUtf8();
}

QImage GetImageFromSvg(const IconParams &params)
{
    const QByteArray data = GetSvgData(params);
    if (data.isEmpty())
        return {};
    QImage image = transparentCanvas(params.size_, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    QSvgRenderer renderer(data);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is stretched to fill the canvas, whatever its own proportions, whereas raster
    // icons keep theirs.
    renderer.render(&painter, QRectF(image.rect()));
    return image;
}

// The variant for SvgParams takes ready QColor values and uses the size as it stands, with no
// device pixel ratio. The second colour pair is looked at only when the first target is valid.
QImage GetImageFromSvg(const SvgParams &params)
{
    QString svg;
    QFile file(params.svg_path_);
    if (file.open(QIODevice::ReadOnly))
        svg = QString::fromUtf8(file.readAll());
    if (params.target_color1_.isValid()) {
        svg.replace(QLatin1String("black"), QLatin1String("#000000"));
        svg.replace(QLatin1String("white"), QLatin1String("#FFFFFF"));
        const QRegularExpression first(
            params.origin_color1_.isValid()
                ? QRegularExpression::escape(upperName(params.origin_color1_))
                : QStringLiteral("#([a-zA-Z]|[0-9]){6}"));
        svg.replace(first, upperName(params.target_color1_));
        if (params.origin_color2_.isValid() && params.target_color2_.isValid())
            svg.replace(upperName(params.origin_color2_), upperName(params.target_color2_));
    }
    QImage image = transparentCanvas(params.size_, QImage::Format_RGBA64_Premultiplied);
    if (image.isNull())
        return {};
    QSvgRenderer renderer(svg.toUtf8());
    QPainter painter(&image);
    renderer.render(&painter, QRectF(image.rect()));
    return image;
}

QImage GetScaledImage(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    // The result fits inside size and may be smaller on one side: 100x50 scaled into 32x32 gives
    // 32x16.
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage GetTranslucentImage(const QImage &image, double opacity)
{
    QImage result = transparentCanvas(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    QPainter painter(&result);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, image);
    return result;
}

QImage GetRoundBorderBackgroundImage(const QImage &image, int border, const QString &borderColor,
                                     const QString &backgroundColor)
{
    const int b = qMax(0, border);
    // The canvas grows by the border on each side, so the icon keeps its size: 28x28 with a border
    // of 2 gives 32x32.
    QImage result = transparentCanvas(image.size() + QSize(2 * b, 2 * b),
                                      QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (b > 0) {
        fillIfValid(painter, borderColor);
        // Fills the full ellipse; the plate drawn over it afterwards leaves only the ring visible,
        // so this must come first.
        painter.drawEllipse(result.rect());
    }
    const QRect inner = result.rect().adjusted(b, b, -b, -b);
    fillIfValid(painter, backgroundColor);
    painter.drawEllipse(inner.adjusted(1, 1, -1, -1));
    painter.drawImage(inner.topLeft(), image);
    return result;
}

QImage GetBorderBackgroundImage(const QImage &image, int border, const QString &borderColor,
                                const QString &backgroundColor, int radius)
{
    const int b = qMax(0, border);
    QImage result = transparentCanvas(image.size() + QSize(2 * b, 2 * b),
                                      QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (b > 0) {
        fillIfValid(painter, borderColor);
        painter.drawRect(result.rect());
    }
    const QRect inner = result.rect().adjusted(b, b, -b, -b);
    const QPainterPath plate = GetRoundedRectPath(QRectF(inner.adjusted(1, 1, -1, -1)),
                                                  BorderRadiusParams{radius, radius, radius, radius});
    // Set after the border, which must reach the canvas edge, and before the icon, so that the
    // icon is cut to the plate's rounded corners. The round variant does not clip its icon.
    painter.setClipPath(plate);
    fillIfValid(painter, backgroundColor);
    painter.drawPath(plate);
    painter.drawImage(inner.topLeft(), image);
    return result;
}

QImage GetImage(const IconParams &params)
{
    if (!params.IsValid())
        return {};
    IconParams adjusted;
    AdjustIconParams(adjusted, params);
    QImage image;
    // A ready image takes precedence over the file path, and is scaled without recolouring.
    if (!adjusted.image_.isNull())
        image = GetScaledImage(adjusted.image_, adjusted.size_);
    else if (adjusted.icon_path_.isEmpty())
        return {};
    else
        image = buildBasePicture(adjusted);
    if (image.isNull())
        return {};
    // Applied before the ring and plate, so those keep the strength of their own colours.
    if (adjusted.opacity_ != 1.0)
        image = GetTranslucentImage(image, adjusted.opacity_);
    if (adjusted.border_width_ <= 0 && adjusted.background_color_params_.isEmpty())
        return image;
    if (adjusted.round_border_)
        return GetRoundBorderBackgroundImage(image, adjusted.border_width_,
                                             adjusted.border_color_params_,
                                             adjusted.background_color_params_);
    return GetBorderBackgroundImage(image, adjusted.border_width_, adjusted.border_color_params_,
                                    adjusted.background_color_params_, adjusted.border_radius_);
}

QImage GetImageFromEncodeImgFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage(path);
    QByteArray data = file.readAll();
    // Files with this suffix carry four bytes in front of the image data, which must go before
    // decoding. The comparison is case-sensitive.
    if (path.mid(path.lastIndexOf(QLatin1Char('.'))) == QLatin1String(".ecp"))
        data.remove(0, 4);
    return QImage::fromData(data);
}

} // namespace kite_components

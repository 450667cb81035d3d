/*
 * Checks the drawing helpers by what they produce: pixels of recoloured icons, ringed images and
 * shadows, the shape of rounded paths, the line count of shortened text, and the behaviour of a
 * few window and task helpers. A typical test fills a parameter struct, calls one helper and reads
 * back a few pixels chosen to lie clearly inside or outside the shape. Tests that need files write
 * them to a temporary directory of their own. Image sizes from GetImage() are compared in device
 * pixels, so the expected side is scaled by the application's pixel ratio. Some tests repeat a
 * call on purpose, to show that an earlier result or a list kept in the parameters is used, or not
 * used, as intended.
 */
#include "KiteDrawing.h"

#include <QApplication>
#include <QBuffer>
#include <QMainWindow>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextLayout>

using namespace kite_components;

namespace {

// The tests rely on two things about this compiled-in icon: its centre pixel has the colour
// #FF9D2A, and its corner pixel is transparent.
const QString kToast = QStringLiteral(":/kite_components/svgs/toast.svg");

// Writes the text as a file and returns its path, or an empty string if the file cannot be opened.
// An existing file of that name is replaced. The QFile closes as it goes out of scope, so the
// content is complete when the caller reads it.
QString writeSvg(const QTemporaryDir &dir, const QString &name, const QString &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(body.toUtf8());
    return path;
}

// For a 16 x 16 image this is the pixel (8, 8). pixelColor() gives the colour without
// premultiplied alpha, so translucent pixels can be compared with plain colours too.
QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Counts lines as laid out, not paragraphs: one paragraph wrapped into three lines counts as
// three. The document must have been laid out before, otherwise its blocks have no lines to count.
int visualLines(QTextDocument &document)
{
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

} // namespace

class tst_KiteDrawing : public QObject
{
    Q_OBJECT

private slots:
    void toastRecolour_data();
    void toastRecolour();
    void originColours_data();
    void originColours();
    void resourceIconVariantsStayApart();
    void fileIconIsReadAgainWhenReplaced();
    void translucentPairRewritesOnlyAttributes();
    void svgParamsRecolour();
    void imageWithRing();
    void roundedPathClamp_data();
    void roundedPathClamp();
    void shadowAlphaList();
    void shadowBandsFromGrownRect();
    void multiLineElide();
    void encodedImageFile();
    void rootParentWindow();
    void postUiTask();
};

// The empty colour stands for "leave the icon as drawn"; the other rows replace that same colour.
void tst_KiteDrawing::toastRecolour_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("own colour") << "" << QColor(0xFF, 0x9D, 0x2A);
    QTest::newRow("green") << "#71FF5A" << QColor(0x71, 0xFF, 0x5A);
    QTest::newRow("red") << "#FF2A2A" << QColor(0xFF, 0x2A, 0x2A);
}

void tst_KiteDrawing::toastRecolour()
{
    QFETCH(QString, colour);
    QFETCH(QColor, expected);
    IconParams params;
    params.icon_path_ = kToast;
    params.size_ = QSize(16, 16);
    params.color_params_ = colour;
    const QImage image = GetImage(params);
    // The image is larger than the requested size on a dense screen: at a ratio of 1.5 the 16
    // becomes 24 pixels.
    const int side = qRound(16 * qApp->devicePixelRatio());
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(centre(image).rgba(), expected.rgba());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // outside the disc
}

// The same colour is written in the file in upper or lower case, and asked for with or without an
// origin colour. The expected value is blue where the replacement happens and the file's own
// colour where it does not.
void tst_KiteDrawing::originColours_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("useOrigin");
    QTest::addColumn<QColor>("expected");
    // Origin colours are looked up in upper case only.
    QTest::newRow("upper, origin") << "#12AB34" << true << QColor(0, 0, 255);
    QTest::newRow("lower, origin") << "#12ab34" << true << QColor(0x12, 0xAB, 0x34);
    QTest::newRow("lower, any hex") << "#12ab34" << false << QColor(0, 0, 255);
}

void tst_KiteDrawing::originColours()
{
    QFETCH(QString, written);
    QFETCH(bool, useOrigin);
    QFETCH(QColor, expected);
    QTemporaryDir dir;
    IconParams params;
    params.icon_path_ = writeSvg(dir, QStringLiteral("r.svg"),
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                       "<rect width=\"4\" height=\"4\" fill=\"%1\"/></svg>").arg(written));
    params.size_ = QSize(8, 8);
    params.color_params_ = QStringLiteral("#0000FF");
    // Without an origin colour the target replaces whatever hex colour the file holds, so the case
    // of the letters does not matter then.
    if (useOrigin)
        params.origin_color1_ = QColor(0x12, 0xAB, 0x34);
    QCOMPARE(centre(GetImage(params)).rgba(), expected.rgba());
}

// A compiled-in icon drawn in turn at other sizes, colours and opacities, and back: each build
// shows its own parameters, whatever was built before it.
void tst_KiteDrawing::resourceIconVariantsStayApart()
{
    // An opacity of -1 means none is given, and the icon is then expected fully opaque.
    struct Variant
    {
        int side;
        QString colour;
        double opacity;
        QColor expected;
    };
    // Neighbouring entries differ in as little as one parameter, so a result reused for the wrong
    // size, colour or opacity shows up. The last entry expects an alpha of 0.5 * 255 = 127.5,
    // rounded to 128.
    const QList<Variant> variants = {
        {16, QString(), -1.0, QColor(0xFF, 0x9D, 0x2A)},
        {16, QStringLiteral("#71FF5A"), -1.0, QColor(0x71, 0xFF, 0x5A)},
        {24, QStringLiteral("#71FF5A"), -1.0, QColor(0x71, 0xFF, 0x5A)},
        {16, QStringLiteral("#FF2A2A"), -1.0, QColor(0xFF, 0x2A, 0x2A)},
        {16, QStringLiteral("#FF2A2A"), 0.5, QColor(0xFF, 0x2A, 0x2A, 128)},
    };
    // The second round returns to variants already built in the first, starting with the plain
    // icon straight after the half-transparent red one.
    for (int round = 0; round < 2; ++round) {
        for (const Variant &variant : variants) {
            IconParams params;
            params.icon_path_ = kToast;
            params.size_ = QSize(variant.side, variant.side);
            params.color_params_ = variant.colour;
            params.opacity_ = variant.opacity;
            const QImage image = GetImage(params);
            const int side = qRound(variant.side * qApp->devicePixelRatio());
            // There are no data rows here, so the message has to say which variant failed.
            const QString what = QStringLiteral("round %1, %2 px, colour '%3', opacity %4")
                                     .arg(round).arg(variant.side).arg(variant.colour).arg(variant.opacity);
            QVERIFY2(image.size() == QSize(side, side), qPrintable(what));
            const QColor seen = centre(image);
            QVERIFY2(seen.rgb() == variant.expected.rgb(), qPrintable(what + QStringLiteral(": ") + seen.name()));
            // Two steps of tolerance allow for rounding when the opacity is applied; the colour
            // above must match exactly.
            QVERIFY2(qAbs(seen.alpha() - variant.expected.alpha()) <= 2, qPrintable(what));
        }
    }
}

// An icon file on disk may be replaced (a new content template): the next build shows the new one.
void tst_KiteDrawing::fileIconIsReadAgainWhenReplaced()
{
    QTemporaryDir dir;
    const QString square = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                                          "<rect width=\"4\" height=\"4\" fill=\"%1\"/></svg>");
    IconParams params;
    params.icon_path_ = writeSvg(dir, QStringLiteral("s.svg"), square.arg(QStringLiteral("#FF0000")));
    params.size_ = QSize(8, 8);
    QCOMPARE(centre(GetImage(params)).rgb(), QColor(0xFF, 0, 0).rgb());
    // Same path, same parameters and a file of the same length, perhaps written within the same
    // clock tick. A result kept by path, or checked only by file size, would still be red here.
    QVERIFY(!writeSvg(dir, QStringLiteral("s.svg"), square.arg(QStringLiteral("#00FF00"))).isEmpty());
    QCOMPARE(centre(GetImage(params)).rgb(), QColor(0, 0xFF, 0).rgb());

    // The same check for a raster file, which has no colours to rewrite as text: the PNG is saved
    // twice under one name with different pixels.
    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 0xFF));
    const QString png = dir.filePath(QStringLiteral("s.png"));
    QVERIFY(blue.save(png));
    params.icon_path_ = png;
    QCOMPARE(centre(GetImage(params)).rgb(), QColor(0, 0, 0xFF).rgb());
    QImage yellow(4, 4, QImage::Format_ARGB32);
    yellow.fill(QColor(0xFF, 0xFF, 0));
    QVERIFY(yellow.save(png));
    QCOMPARE(centre(GetImage(params)).rgb(), QColor(0xFF, 0xFF, 0).rgb());
}

// Origin colours with translucent targets are replaced only where a colour attribute is directly
// followed by its opacity attribute, because both values have to change together.
void tst_KiteDrawing::translucentPairRewritesOnlyAttributes()
{
    QTemporaryDir dir;
    IconParams params;
    // Three cases in one file: a fill with its opacity, a bare fill of the same colour, and a
    // stroke with its opacity.
    params.icon_path_ = writeSvg(dir, QStringLiteral("p.svg"), QStringLiteral(
        "<svg><path fill=\"#111111\" fill-opacity=\"1\"/><path fill=\"#111111\"/>"
        "<path stroke=\"#222222\" stroke-opacity=\"1\"/></svg>"));
    params.origin_color1_ = QColor(0x11, 0x11, 0x11);
    params.origin_color2_ = QColor(0x22, 0x22, 0x22);
    // The text form is #AARRGGBB. The alpha goes to the opacity attribute and the remaining six
    // digits to the colour, so #80FF0000 becomes fill #FF0000 with opacity 128/255.
    params.color_params1_ = QStringLiteral("#80FF0000");
    params.color_params2_ = QStringLiteral("#4000FF00");
    // Takes the rewritten SVG text instead of a rendered image, so the attributes can be compared
    // directly.
    const QString svg = QString::fromUtf8(GetSvgData(params));
    // 128/255 and 64/255, written in full so they read back exactly.
    QVERIFY2(svg.contains(QRegularExpression(
                 QStringLiteral("fill=\"#FF0000\" fill-opacity=\"0\\.50196\\d+\""))),
             qPrintable(svg));
    QVERIFY(svg.contains(QStringLiteral("<path fill=\"#111111\"/>"))); // bare fill untouched
    QVERIFY(svg.contains(QRegularExpression(
        QStringLiteral("stroke=\"#00FF00\" stroke-opacity=\"0\\.25098\\d+\""))));
}

void tst_KiteDrawing::svgParamsRecolour()
{
    SvgParams params;
    params.svg_path_ = kToast;
    params.size_ = QSize(10, 10);
    QImage plain = GetImageFromSvg(params);
    // The size is expected exactly as requested, without the pixel ratio that GetImage() applies.
    QCOMPARE(plain.size(), QSize(10, 10));
    QCOMPARE(centre(plain).rgb(), QColor(0xFF, 0x9D, 0x2A).rgb());
    params.target_color1_ = QColor(0x71, 0xFF, 0x5A);
    QCOMPARE(centre(GetImageFromSvg(params)).rgb(), QColor(0x71, 0xFF, 0x5A).rgb());
    // An unreadable file must still give an image, transparent at the pixel checked.
    params.svg_path_ = QStringLiteral("/nonexistent.svg");
    QVERIFY(GetImageFromSvg(params).pixelColor(5, 5).alpha() == 0);
}

// Draws a red image inside a blue ring on a green plate and samples the ring and the icon on both
// sides. Green must not appear at any of the sampled pixels.
void tst_KiteDrawing::imageWithRing()
{
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    IconParams params;
    params.image_ = red;
    params.size_ = QSize(16, 16);
    params.border_width_ = 3;
    params.border_color_params_ = QStringLiteral("#0000FF");
    params.background_color_params_ = QStringLiteral("#00FF00");
    params.round_border_ = false;
    const qreal ratio = qApp->devicePixelRatio();
    IconParams adjusted;
    AdjustIconParams(adjusted, params);
    const int side = qRound(16 * ratio);
    // The ring takes 3 device pixels from each side and is not scaled by the ratio: 16 - 6 = 10 at
    // ratio 1. The opacity, which was not set, comes out as 1.
    QCOMPARE(adjusted.size_, QSize(side - 6, side - 6));
    QCOMPARE(adjusted.opacity_, 1.0);
    const QImage image = GetImage(params);
    QCOMPARE(image.size(), QSize(side, side)); // 32 x 32 at ratio 2, icon part 26 x 26
    QCOMPARE(image.pixelColor(1, side / 2).rgb(), QColor(Qt::blue).rgb());
    // The icon sits inside the ring, on a plate one pixel smaller than the inner rectangle.
    QCOMPARE(image.pixelColor(5, 5).rgb(), QColor(Qt::red).rgb());
    // At ratio 1 the icon covers the pixels 3 to 12, so 10 is still red, and 13, read on the next
    // line, is the first column of the right-hand ring.
    QCOMPARE(image.pixelColor(side - 6, side - 6).rgb(), QColor(Qt::red).rgb());
    QCOMPARE(image.pixelColor(side - 3, side / 2).rgb(), QColor(Qt::blue).rgb());
}

// A rectangle of 20 x 10 allows a radius of at most 10 / 2 = 5. A given 8 is cut to 5, 3 is kept,
// and -4 counts as 0.
void tst_KiteDrawing::roundedPathClamp_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("used");
    QTest::newRow("clamped to half the short side") << QRectF(0, 0, 20, 10) << 8 << 5;
    QTest::newRow("kept") << QRectF(0, 0, 20, 10) << 3 << 3;
    QTest::newRow("negative is square") << QRectF(0, 0, 20, 10) << -4 << 0;
}

void tst_KiteDrawing::roundedPathClamp()
{
    QFETCH(QRectF, rect);
    QFETCH(int, given);
    QFETCH(int, used);
    const QPainterPath path = GetRoundedRectPath(rect, {given, given, given, given});
    // Compares the path with the one built from a radius that is already in range, so the clamping
    // is tested without knowing the path's elements.
    QCOMPARE(path, GetRoundedRectPath(rect, {used, used, used, used}));
    QCOMPARE(path.boundingRect(), rect);
    // The corner point is outside exactly when the corner is rounded.
    QCOMPARE(path.contains(QPointF(0.3, 0.3)), used == 0);
    // The centre is inside for every radius, which rules out a path that is empty or inverted.
    QVERIFY(path.contains(QPointF(10, 5)));
}

// DrawShadow() writes the alpha list it computes back into the caller's parameters, one value for
// each pixel of a 10 pixel band. The same params object must therefore serve for both calls.
void tst_KiteDrawing::shadowAlphaList()
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ShadowParams params;
    params.shadow_widths_ = QMargins(10, 10, 10, 10);
    params.max_opacity_ = 0.9;
    DrawShadow(painter, QRect(20, 20, 60, 60), params);
    QCOMPARE(params.alpha_list_.size(), 10);
    QCOMPARE(params.alpha_list_.first(), 0.1);
    QVERIFY(qFuzzyCompare(params.alpha_list_.at(1), 0.1 / 1.2));
    params.alpha_list_[0] = 0.5; // kept and reused on the next paint
    // With a list already present, the second call must use it as it is. Had it been computed
    // again, the first value would be back at 0.1 instead of 0.5.
    DrawShadow(painter, QRect(20, 20, 60, 60), params);
    QCOMPARE(params.alpha_list_.size(), 10);
    QCOMPARE(params.alpha_list_.first(), 0.5);
}

// Draws a shadow with no width on the left and 10 on the other sides, around a content that covers
// the pixels 30 to 89, and samples the bands, a corner and the middle.
void tst_KiteDrawing::shadowBandsFromGrownRect()
{
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect content(30, 30, 60, 60);
    DrawShadow(painter, content, QMargins(0, 10, 10, 10), RadiusParams(),
               {0.8, 0.6, 0.4, 0.2}, QStringLiteral("#FF0000"));
    // Painting has to be finished before the pixels are read back from the image.
    painter.end();
    // The left width is 0, yet a 10 px band is painted inward from the grown rectangle's edge.
    QVERIFY(image.pixelColor(content.left() + 5, 60).alpha() > 0);
    QCOMPARE(image.pixelColor(content.left() - 2, 60).alpha(), 0);
    // Other sides: strong at the inner edge, fading outward, in the given colour.
    const QColor inner = image.pixelColor(60, content.top() - 1);
    // The top band covers the rows 20 to 29: the inner sample is row 29, next to the content, and
    // this one is row 21, near the outer edge.
    const QColor outer = image.pixelColor(60, content.top() - 9);
    QVERIFY(inner.alpha() > outer.alpha());
    QCOMPARE(inner.red(), 255);
    QCOMPARE(inner.green(), 0);
    QCOMPARE(image.pixelColor(60, 60).alpha(), 0); // the content itself stays clear
    QVERIFY(image.pixelColor(content.right() + 1, content.bottom() + 1).alpha() > 0); // corner
}

void tst_KiteDrawing::multiLineElide()
{
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Roboto"), 12));
    document.setPlainText(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa "
                                         "lambda mu nu xi omicron pi rho sigma tau upsilon phi chi"));
    // Shortens the document itself, so the checks read the same object. They look at the line
    // count and at the two ends of the text, since the exact break depends on the font in use.
    MultiLineTextElide(&document, 120, 2, false);
    QCOMPARE(visualLines(document), 2);
    QVERIFY(document.toPlainText().endsWith(QStringLiteral("...")));
    QVERIFY(document.toPlainText().startsWith(QStringLiteral("alpha")));

    QTextDocument shortText;
    shortText.setPlainText(QStringLiteral("short"));
    // A text that fits must come through unchanged, without dots added.
    MultiLineTextElide(&shortText, 400, 2, true);
    QCOMPARE(shortText.toPlainText(), QStringLiteral("short"));
}

void tst_KiteDrawing::encodedImageFile()
{
    QTemporaryDir dir;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QFile ecp(dir.filePath(QStringLiteral("a.ecp")));
    QVERIFY(ecp.open(QIODevice::WriteOnly));
    // An .ecp file here is four bytes followed by an ordinary PNG. The reader has to skip those
    // four, or the data would not begin with a PNG signature.
    ecp.write(QByteArray("\x01\x02\x03\x04", 4) + png);
    // Closing flushes the data to disk, so the helper, which opens the file by name, sees all of
    // it.
    ecp.close();
    QCOMPARE(GetImageFromEncodeImgFile(ecp.fileName()).size(), QSize(3, 2));
    QFile plain(dir.filePath(QStringLiteral("a.png")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write(png);
    plain.close();
    // Under the .png name the same bytes are read from the start, with nothing skipped. A file
    // that does not exist gives a null image rather than an error.
    QCOMPARE(GetImageFromEncodeImgFile(plain.fileName()).pixelColor(1, 1).rgb(), QColor(Qt::green).rgb());
    QVERIFY(GetImageFromEncodeImgFile(dir.filePath(QStringLiteral("missing.png"))).isNull());
}

void tst_KiteDrawing::rootParentWindow()
{
    QVERIFY(!GetRootParentWindow(nullptr));
    QMainWindow main;
    QWidget *child = new QWidget(&main);
    QWidget *grandChild = new QWidget(child);
    // The search climbs through two levels of parents. A widget without a parent falls back to the
    // main windows of the application, so main must be the one that exists at this point.
    QCOMPARE(GetRootParentWindow(grandChild), &main);
    QWidget loose;
    QCOMPARE(GetRootParentWindow(&loose), &main); // the first top-level main window
    QVERIFY(IsVisibleToParent(child)); // would show with its parent
    main.show();
    QVERIFY(IsVisibleToParent(child));
    // Hidden explicitly, the child no longer counts as visible although its window is showing.
    // Before main.show() it was the other way round.
    child->hide();
    QVERIFY(!IsVisibleToParent(child));
    QVERIFY(!IsUnderMouse(child));
}

void tst_KiteDrawing::postUiTask()
{
    int runs = 0;
    PostUiTask([&runs] { ++runs; });
    // Calling an empty std::function would throw, so the helper must drop it before it is run.
    PostUiTask({}); // dropped silently
    QCOMPARE(runs, 0); // later, not now
    // Runs the event loop until the task has been carried out. The task holds a reference to the
    // local counter, so it must have run before this function returns.
    QTRY_COMPARE(runs, 1);
}

// Provides the QApplication that the widget tests and the qApp->devicePixelRatio() calls need.
QTEST_MAIN(tst_KiteDrawing)
#include "tst_kitedrawing.moc"

/*
 * Checks how colour, gradient and icon specs are read from text, judged and written back, with no
 * widget shown. Qt Test runs a slot ending in _data first, then the slot of the same name once for
 * each row that it added, and that slot fetches its inputs and expected values by column name. In
 * between stands a call into ColorStrings, ColorParams or IconParams, whose result is compared
 * with the row. The test class keeps no state, so the slots do not depend on each other's order.
 */
#include "ColorStrings.h"
#include "IconParams.h"
#include "KiteStyleManager.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

using namespace kite_components;
using ColorParams = KiteStyleManager::ColorParams;

class tst_ColorStrings : public QObject
{
    Q_OBJECT

private slots:
    void colorString_data();
    void colorString();
    void colorParams_data();
    void colorParams();
    void colorParamsToString();
    void gradient_data();
    void gradient();
    void comboColor_data();
    void comboColor();
    void iconValidity();
    void paints_data();
    void paints();
    void drawableSize_data();
    void drawableSize();
    void iconKey_data();
    void iconKey();
};

void tst_ColorStrings::colorString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("six digits") << "#FF0000" << true << QColor(255, 0, 0);
    QTest::newRow("three digits") << "#0F0" << true << QColor(0, 255, 0);
    // Alpha comes first in the eight-digit form: black at 0x99 opacity, not red.
    QTest::newRow("eight digits alpha first") << "#99000000" << true << QColor(0, 0, 0, 0x99);
    QTest::newRow("keyword") << "white" << true << QColor(255, 255, 255);
    QTest::newRow("transparent") << "transparent" << true << QColor(0, 0, 0, 0);
    QTest::newRow("empty") << "" << false << QColor();
    QTest::newRow("not a colour") << "aBlack-L/12%" << false << QColor();
    // Seven digits match none of the hash lengths Qt reads, so the text is refused rather than cut
    // or padded to a near form.
    QTest::newRow("seven digits") << "#1234567" << false << QColor();
}

void tst_ColorStrings::colorString()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QColor, expected);
    const QColor c = ColorStrings::ToColor(text);
    QCOMPARE(c.isValid(), valid);
    // Rows marked invalid carry a default QColor() only to fill the column; it is not compared.
    if (valid)
        QCOMPARE(c.rgba(), expected.rgba());
}

void tst_ColorStrings::colorParams_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("color");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("color2");
    QTest::addColumn<double>("opacity2");
    QTest::addColumn<bool>("valid");
    // An opacity that was not given reads as -1, which keeps it apart from a real 0.
    QTest::newRow("empty") << "" << "" << -1.0 << "" << -1.0 << false;
    QTest::newRow("one colour") << "#FF0000" << "#FF0000" << -1.0 << "" << -1.0 << true;
    QTest::newRow("colour and number") << "#FF0000,0.5" << "#FF0000" << 0.5 << "" << -1.0 << true;
    QTest::newRow("two colours") << "#FF0000,#00FF00" << "#FF0000" << -1.0 << "#00FF00" << -1.0 << true;
    QTest::newRow("padded") << " #FF0000 , 0.3 , #00FF00 , 0.7 " << "#FF0000" << 0.3 << "#00FF00"
                            << 0.7 << true;
    // Green does not survive: the last name ends up in color2_, and neither opacity is set.
    QTest::newRow("three names") << "red,green,blue" << "red" << -1.0 << "blue" << -1.0 << true;
    // A number in third place goes to opacity2_ even though there is no second colour for it to
    // belong to.
    QTest::newRow("colour two numbers") << "red,0.2,0.4" << "red" << 0.2 << "" << 0.4 << true;
    // An empty second part leaves opacity_ at -1, while a word in the place of the last number
    // gives 0, so missing and unreadable opacities differ.
    QTest::newRow("empty part and word") << "red,,blue,word" << "red" << -1.0 << "blue" << 0.0 << true;
}

void tst_ColorStrings::colorParams()
{
    QFETCH(QString, spec);
    const ColorParams params(spec);
    QTEST(params.color_, "color");
    QTEST(params.opacity_, "opacity");
    QTEST(params.color2_, "color2");
    QTEST(params.opacity2_, "opacity2");
    QTEST(params.IsValid(), "valid");
    QVERIFY(!params.IsGradientColor());
    // The C-string form parses the same way.
    const ColorParams fromC(spec.toUtf8().constData());
    // ToString writes all four fields, so one comparison covers them, with the opacities compared
    // only as finely as they are printed.
    QCOMPARE(fromC.ToString(), params.ToString());
}

void tst_ColorStrings::colorParamsToString()
{
    // A default object prints its two empty colours and two unset opacities, so the commas are
    // there even when nothing was given.
    QCOMPARE(ColorParams().ToString(), QStringLiteral(",-1,,-1"));
    // Opacities are printed to six significant digits: 0.1234567 comes out as 0.123457. The second
    // opacity was not given and is printed as -1.
    QCOMPARE(ColorParams("#FF0000,0.1234567,#00FF00").ToString(),
             QStringLiteral("#FF0000,0.123457,#00FF00,-1"));
}

void tst_ColorStrings::gradient_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("painted");
    QTest::newRow("semicolons") << "black;white" << true;
    QTest::newRow("commas") << "black,white" << true;
    QTest::newRow("empty items skipped") << ";;black;;white;" << true;
    // The unreadable item leaves one usable stop, and a single stop does not make a gradient.
    QTest::newRow("one valid stop") << "black;nocolour" << false;
    QTest::newRow("nothing") << "" << false;
}

void tst_ColorStrings::gradient()
{
    QFETCH(QString, text);
    QFETCH(bool, painted);
    // The odd height gives an exact middle row: the centre of row 10 lies at 10.5 / 21 = 0.5, so
    // black to white should be near 128 there. Rows 0 and 20 have their centres at about 2 % and
    // 98 %, hence the slack in the limits at the ends.
    QImage image(10, 21, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QLinearGradient gradient;
    const bool made = ColorStrings::MakeVerticalGradient(text, QRectF(image.rect()), gradient);
    QCOMPARE(made, painted);
    // In the rows that expect no gradient there is nothing to draw, and the pixel checks below
    // would fail.
    if (!made)
        return;
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QVERIFY(qGray(image.pixel(5, 0)) < 16);    // black at the top
    QVERIFY(qGray(image.pixel(5, 20)) > 239);  // white at the bottom
    QVERIFY(qAbs(qGray(image.pixel(5, 10)) - 128) < 20);
}

void tst_ColorStrings::comboColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QColor>("expected");
    // 0.5 * 255 = 127.5, which rounds up to 128; cutting off the fraction would give 127.
    QTest::newRow("rgba fraction") << "rgba(10, 20, 30, 0.5)" << true << QColor(10, 20, 30, 128);
    // An alpha above 1 is taken as a value from 0 to 255 and not scaled, so 128 stays 128.
    QTest::newRow("RGBA integer") << "RGBA(10,20,30,128)" << true << QColor(10, 20, 30, 128);
    // Channels out of range are pulled to the nearest limit, 300 to 255 and -5 to 0, and rgb()
    // gives full opacity.
    QTest::newRow("rgb clamped") << "rgb(300,-5,0)" << true << QColor(255, 0, 0, 255);
    // A missing alpha makes the rgba() form invalid; it is not taken as opaque.
    QTest::newRow("rgba three items") << "rgba(1,2,3)" << false << QColor();
    QTest::newRow("padded hex") << "  #00FF00 " << true << QColor(0, 255, 0);
    QTest::newRow("empty") << "" << false << QColor();
    // 0.002 * 255 = 0.51, which rounds to 1, so a very faint colour does not vanish.
    QTest::newRow("alpha fraction rounds half up") << "rgba(0,0,0,0.002)" << true << QColor(0, 0, 0, 1);
}

void tst_ColorStrings::comboColor()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QColor, expected);
    const QColor c = ColorStrings::ComboColor(text);
    QCOMPARE(c.isValid(), valid);
    if (valid)
        QCOMPARE(c.rgba(), expected.rgba());
}

void tst_ColorStrings::paints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("paints");
    QTest::newRow("empty") << QString() << false;
    // The word means nothing to paint. The hash form below has the same zero alpha yet counts as
    // painting, so the answer depends on the text and not on the alpha.
    QTest::newRow("transparent") << "transparent" << false;
    QTest::newRow("colour") << "#1E1E1E" << true;
    QTest::newRow("fully transparent hash form") << "#00000000" << true; // a colour, if clear
    QTest::newRow("unreadable: painted as Qt's invalid colour") << "not a colour" << true;
}

void tst_ColorStrings::paints()
{
    QFETCH(QString, text);
    QTEST(ColorStrings::Paints(text), "paints");
}

void tst_ColorStrings::drawableSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("drawable");
    QTest::newRow("invalid") << QSize() << false;
    QTest::newRow("null") << QSize(0, 0) << false;
    // QSize::isValid() accepts a zero side, so that check alone would let this row and the next
    // one through.
    QTest::newRow("no width") << QSize(0, 12) << false;
    QTest::newRow("no height") << QSize(12, 0) << false;
    QTest::newRow("negative") << QSize(-3, 12) << false;
    QTest::newRow("one pixel") << QSize(1, 1) << true;
    QTest::newRow("icon") << QSize(16, 12) << true;
}

void tst_ColorStrings::drawableSize()
{
    QFETCH(QSize, size);
    QTEST(ColorStrings::IsDrawableSize(size), "drawable");
}

void tst_ColorStrings::iconValidity()
{
    IconParams params;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    params.image_ = image;
    QVERIFY(!params.IsValid()); // no size
    params.size_ = QSize(16, 16);
    params.icon_path_ = QStringLiteral("/nonexistent/icon.svg");
    QVERIFY(params.IsValid()); // the ready image wins over the path
    params.image_ = QImage();
    // This must be set before the call that warns. The text has to match exactly, including the
    // quotes QDebug puts round a QString, and the test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         "IconParams::IsValid icon_path_ not exist: \"/nonexistent/icon.svg\"");
    QVERIFY(!params.IsValid());
    // image_ is null by now, so the path decides, and a resource path passes the same existence
    // check as a file.
    params.icon_path_ = QStringLiteral(":/kite_components/svgs/toast.svg");
    QVERIFY(params.IsValid());
    // The path is still good here, so only the zero width can make the result false.
    params.size_ = QSize(0, 16);
    QVERIFY(!params.IsValid());
}

void tst_ColorStrings::iconKey_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QColor>("origin1");
    QTest::addColumn<QString>("colour1");
    QTest::addColumn<QColor>("origin2");
    QTest::addColumn<QString>("colour2");
    QTest::addColumn<QString>("key");
    // Empty texts and invalid colours add nothing to the key, not even a separator.
    QTest::newRow("path and size") << "" << QColor() << "" << QColor() << "" << "p.svg_16_16";
    QTest::newRow("base colour") << "#FFFFFF" << QColor() << "" << QColor() << ""
                                 << "p.svg_16_16_#FFFFFF";
    // Colour texts go into the key as written, while the origin colours go in as lower-case hex
    // names, so 0xAB, 0xCD, 0xEF becomes #abcdef.
    QTest::newRow("all parts in order") << "a" << QColor(0xAB, 0xCD, 0xEF) << "b"
                                        << QColor(0x12, 0x34, 0x56) << "c"
                                        << "p.svg_16_16_a_#abcdef_b_#123456_c";
}

void tst_ColorStrings::iconKey()
{
    IconParams params;
    params.icon_path_ = QStringLiteral("p.svg");
    params.size_ = QSize(16, 16);
    QFETCH(QString, colour);
    params.color_params_ = colour;
    QFETCH(QColor, origin1);
    params.origin_color1_ = origin1;
    QFETCH(QString, colour1);
    params.color_params1_ = colour1;
    QFETCH(QColor, origin2);
    params.origin_color2_ = origin2;
    QFETCH(QString, colour2);
    params.color_params2_ = colour2;
    params.opacity_ = 0.5;       // opacity, border and background stay out of the key
    params.border_width_ = 3;
    QTEST(params.IconKey(), "key");
    // Without a usable size the key is empty, although the path and the colours are still set.
    params.size_ = QSize();
    QCOMPARE(params.IconKey(), QString());
}

// The test class is declared in this .cpp, so its moc output is included below, after the class it
// refers to.
QTEST_MAIN(tst_ColorStrings)
#include "tst_colorstrings.moc"

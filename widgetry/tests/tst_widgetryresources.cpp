/*
 * Checks that the pictures, icons and fonts under the resource prefix :/kite_components can be
 * found and decoded, and have the expected properties. Setup first confirms that the resource tree
 * is registered, since each later test reads from it. Each test then runs once per row of its
 * matching _data slot, which pairs a bare file name with the expected size, colours or font
 * family. The tests add the folder prefix themselves and share no state beyond the registered
 * resources.
 */
#include "WidgetryResources.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QSvgRenderer>
#include <QTest>

using namespace kite_components;

class tst_WidgetryResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void icons_data();
    void icons();
    void fonts_data();
    void fonts();
};

// When WIDGETRY_STATIC is not defined, the first check runs before any explicit registration, so
// it passes only if the tree is already there at start-up. A failure here makes Qt Test skip the
// remaining tests.
void tst_WidgetryResources::initTestCase()
{
#ifdef WIDGETRY_STATIC
    // A program carrying the static twin registers the tree itself.
    WidgetryResources::ensureRegistered();
#endif
    // Nothing else of the library has been touched yet.
    QVERIFY(QFile::exists(QStringLiteral(":/kite_components/svgs/toast.svg")));
    WidgetryResources::ensureRegistered(); // a second call is harmless
}

void tst_WidgetryResources::pictures_data()
{
    // Column names and types must match the QFETCH calls in pictures(), as they are looked up by
    // name at run time.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("checkbox_unchecked") << "checkbox_unchecked.png" << QSize(48, 48);
    QTest::newRow("checkbox_checked") << "checkbox_checked.png" << QSize(48, 48);
    QTest::newRow("Warning") << "Warning.png" << QSize(60, 60);
    QTest::newRow("Close_Normal") << "Close_Normal.png" << QSize(72, 72);
    QTest::newRow("Close_Hover") << "Close_Hover.png" << QSize(72, 72);
}

void tst_WidgetryResources::pictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QString path = QStringLiteral(":/kite_components/imgs/") + name;
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Compares the eight-byte PNG signature, so a file of another format under a .png name fails
    // even if Qt could decode it. The explicit length fixes how many bytes are compared.
    QVERIFY(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    QImageReader reader(path);
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    // A failed decode gives a null image, which has no alpha channel, so the test stops here
    // before a pixel is read.
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // drawn on a transparent ground
}

void tst_WidgetryResources::icons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("colours");
    // The name serves as both row tag and file stem: "toast" becomes the row "toast" and the file
    // "toast.svg".
    const auto row = [](const char *name, QSize size, QStringList colours) {
        QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(".svg") << size << colours;
    };
    row("toast", {8, 8}, {"#FF9D2A"});
    row("Close", {24, 24}, {"#383838"});
    row("edit_clear", {20, 20}, {"#A0A0A0"});
    // The last column holds plain text fragments, so an attribute such as stroke-opacity can be
    // checked alongside the colours.
    row("arrow_tip_top_triangle", {20, 11}, {"#2A2214", "white", "stroke-opacity=\"0.4\""});
    row("arrow_tip_right_triangle", {6, 16}, {"#CBCBCB"});
    row("checked", {21, 21}, {"#FED171"});
    row("unchecked", {21, 21}, {"#A5A6B3"});
    row("checkbox_circle_checked", {14, 14}, {"#151515", "#E6E6E6", "white"});
    row("checkbox_circle_unchecked", {16, 16}, {"#151515", "#4C4C4C"});
    row("checkbox_checked_white", {14, 14}, {"black", "white"});
    row("checkbox_unchecked_white", {14, 14}, {"#424242"});
    row("installer_protocol_selected", {18, 18}, {"#E8BF68"});
    row("installer_protocol_unselect", {18, 18}, {"#151515", "#4C4C4C"});
    row("double_rect_checked", {18, 18}, {"#E8BF68"});
    row("double_rect_unchecked", {18, 18}, {"#151515", "#4C4C4C"});
    row("play_video", {36, 36}, {"black", "white", "fill-opacity=\"0.68\""});
    row("play_video_hover", {36, 36}, {"#656565", "#FFB61A", "black", "white"});
    row("pause_video", {36, 36}, {"black", "white", "fill-opacity=\"0.68\""});
    row("pause_video_hover", {36, 36}, {"#656565", "#FFB61A", "black", "white"});
}

void tst_WidgetryResources::icons()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QStringList, colours);
    const QString path = QStringLiteral(":/kite_components/svgs/") + name;
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QString text = QString::fromUtf8(file.readAll());
    // The search is case-sensitive and runs on the SVG source: "#ff9d2a" would not satisfy
    // "#FF9D2A". Colours beyond those listed do not fail the test.
    for (const QString &colour : colours)
        QVERIFY2(text.contains(colour), qPrintable(colour));
    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.defaultSize(), size);
}

void tst_WidgetryResources::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::newRow("Roboto-Regular") << "Roboto-Regular.ttf" << "Roboto";
    QTest::newRow("Roboto-Medium") << "Roboto-Medium.ttf" << "Roboto";
    QTest::newRow("Roboto-Bold") << "Roboto-Bold.ttf" << "Roboto";
    QTest::newRow("NotoSansThai-Regular") << "NotoSansThai-Regular.ttf" << "Noto Sans Thai";
    QTest::newRow("NotoSansThai-Bold") << "NotoSansThai-Bold.ttf" << "Noto Sans Thai";
}

void tst_WidgetryResources::fonts()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    const QString path = QStringLiteral(":/kite_components/fonts/") + name;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const int id = QFontDatabase::addApplicationFont(path);
    // addApplicationFont returns -1 when the font cannot be loaded, so the id is checked before
    // its families are queried.
    QVERIFY(id >= 0);
    // A prefix match also accepts a family name that carries the weight, such as "Roboto Medium"
    // for "Roboto".
    QVERIFY(QFontDatabase::applicationFontFamilies(id).constFirst().startsWith(family));
}

QTEST_MAIN(tst_WidgetryResources)
#include "tst_widgetryresources.moc"

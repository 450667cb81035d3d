// The pure parts of the start-up road: the launch source of a command line, where the reveal
// puts the window, and the language handed to the style manager and the application.
#include "LauncherRoad.h"

#include <QApplication>
#include <QtTest>

#include <vector>

// Qt Test runs a slot once per row when a twin ending in _data exists, so launchSource and
// revealPosition hold just the check while their cases stand in the tables.
class TestStartupRoad : public QObject
{
    Q_OBJECT

private slots:
    void launchSource_data();
    void launchSource();
    void nullArgumentReadsAsEmpty();
    void revealPosition_data();
    void revealPosition();
    void styleLanguageReachesTheApplication();
};

void TestStartupRoad::launchSource_data()
{
    // The expected codes follow the last argument that carries a mark: "--from-startmenu" gives
    // "1", "--from-shortcut" gives "3", and no mark gives "2". A mark counts anywhere inside an
    // argument, but its case must match.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("source");
    QTest::newRow("shortcut then start menu")
        << QStringList{QStringLiteral("--from-shortcut"), QStringLiteral("--from-startmenu")} << "1";
    QTest::newRow("start menu then shortcut")
        << QStringList{QStringLiteral("--from-startmenu"), QStringLiteral("--from-shortcut")} << "3";
    QTest::newRow("both in one argument") << QStringList{QStringLiteral("--from-startmenu--from-shortcut")} << "3";
    QTest::newRow("embedded") << QStringList{QStringLiteral("x--from-shortcutx")} << "3";
    QTest::newRow("none") << QStringList{QStringLiteral("--other")} << "2";
    QTest::newRow("case differs") << QStringList{QStringLiteral("--FROM-SHORTCUT")} << "2";
    // launchSource finds this row by its name and puts the mark into argument 0. Renamed here
    // alone, the row would run with the plain path and get "2".
    QTest::newRow("program path holds it") << QStringList() << "1";
}

void TestStartupRoad::launchSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, source);
    // Argument 0 is the program path and counts like the others.
    QByteArrayList storage{QTest::currentDataTag() == QByteArray("program path holds it")
                               ? QByteArray("/opt/--from-startmenu/VeldmarkLauncherGlobal")
                               : QByteArray("/opt/VeldmarkLauncherGlobal")};
    for (const QString &argument : arguments)
        storage << argument.toLocal8Bit();
    std::vector<char *> argv;
    // The pointers lead into storage's own buffers, so they are taken after the last append, and
    // the loop goes by reference.
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    QCOMPARE(launchSourceFromArgv(int(argv.size()), argv.data()), source);
}

void TestStartupRoad::nullArgumentReadsAsEmpty()
{
    QByteArray program("VeldmarkLauncherGlobal");
    QByteArray shortcut("--from-shortcut");
    // The null in the middle must not end the scan: the shortcut mark behind it still gives "3".
    char *argv[] = {program.data(), nullptr, shortcut.data()};
    QCOMPARE(launchSourceFromArgv(3, argv), QStringLiteral("3"));
    char *only[] = {program.data(), nullptr};
    QCOMPARE(launchSourceFromArgv(2, only), QStringLiteral("2"));
}

void TestStartupRoad::revealPosition_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("position");
    // Half the spare room on each axis: (1920 - 1280) / 2 = 320 and (1040 - 720) / 2 = 160. The
    // area's own corner is added, which the next two rows show.
    QTest::newRow("origin") << QRect(0, 0, 1920, 1040) << QSize(1280, 720) << QPoint(320, 160);
    QTest::newRow("task bar on top") << QRect(0, 40, 1920, 1040) << QSize(1280, 720) << QPoint(320, 200);
    QTest::newRow("screen left of the origin") << QRect(-1920, 0, 1920, 1080) << QSize(1280, 720)
                                               << QPoint(-1600, 180);
    QTest::newRow("odd difference truncates") << QRect(0, 0, 1001, 701) << QSize(500, 400) << QPoint(250, 150);
    // Both differences are -201, and half of that is cut toward zero to -100. With the top at 40,
    // y becomes -60; rounding down would give -101 and -61.
    QTest::newRow("window larger than the area") << QRect(0, 40, 800, 600) << QSize(1001, 801)
                                                 << QPoint(-100, -60);
}

void TestStartupRoad::revealPosition()
{
    QFETCH(QRect, available);
    QFETCH(QSize, window);
    QFETCH(QPoint, position);
    // The leading colons pick the free function; without them the name would mean this slot.
    QCOMPARE(::revealPosition(available, window), position);
}

void TestStartupRoad::styleLanguageReachesTheApplication()
{
    applyStyleLanguage(QStringLiteral("de_DE"));
    QCOMPARE(qApp->property("widgetInspectorLanguage"), QVariant(QStringLiteral("de_DE")));
    // A second language shows that a later call replaces the property and does not keep the first
    // value.
    applyStyleLanguage(QStringLiteral("en_US"));
    QCOMPARE(qApp->property("widgetInspectorLanguage"), QVariant(QStringLiteral("en_US")));
}

QTEST_MAIN(TestStartupRoad)
#include "tst_startup_road.moc"

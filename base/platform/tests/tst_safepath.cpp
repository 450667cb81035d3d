#include "platform/SafePath.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestSafePath : public QObject
{
    Q_OBJECT

private slots:
    void joinUnder_data();
    void joinUnder();
    void linkOutOfTheRootIsRefused();
    void isInside_data();
    void isInside();
};

void TestSafePath::joinUnder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected"); // relative to the root; empty: refused
    QTest::newRow("plain") << "a/b.txt" << "a/b.txt";
    QTest::newRow("backslashes") << "Bin\\Win64\\Game.pak" << "Bin/Win64/Game.pak";
    QTest::newRow("dot steps") << "./a/./b" << "a/b";
    QTest::newRow("double slashes") << "a//b" << "a/b";
    QTest::newRow("dots in a name") << "a..b/c" << "a..b/c";
    QTest::newRow("parent") << "../x" << "";
    QTest::newRow("parent inside") << "a/../../x" << "";
    QTest::newRow("parent back in") << "a/../b" << "";
    QTest::newRow("windows parent") << "a\\..\\..\\x" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("windows absolute") << "\\Windows\\x" << "";
    QTest::newRow("drive") << "C:\\x" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blank") << "  " << "";
    QTest::newRow("only dot") << "." << "";
}

void TestSafePath::joinUnder()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    TestEnvironment env;
    const QString root = env.path("root");
    QDir().mkpath(root);
    QString error;
    const QString joined = SafePath::joinUnder(root, relative, &error);
    if (expected.isEmpty()) {
        QVERIFY2(joined.isEmpty(), qPrintable(joined));
        QVERIFY(!error.isEmpty());
    } else {
        QCOMPARE(joined, root + "/" + expected);
    }
}

void TestSafePath::linkOutOfTheRootIsRefused()
{
    TestEnvironment env;
    const QString root = env.path("root");
    QDir().mkpath(root);
    QDir().mkpath(env.path("outside"));
    QVERIFY(QFile::link(env.path("outside"), root + "/escape"));
    QVERIFY(SafePath::joinUnder(root, "escape/file.txt").isEmpty());
    QVERIFY(!SafePath::joinUnder(root, "inside/file.txt").isEmpty());
}

void TestSafePath::isInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("itself") << "root" << true;
    QTest::newRow("child") << "root/a" << true;
    QTest::newRow("sibling with prefix") << "rootless/a" << false;
    QTest::newRow("parent") << "." << false;
    QTest::newRow("climbing") << "root/../other" << false;
}

void TestSafePath::isInside()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    TestEnvironment env;
    QDir().mkpath(env.path("root"));
    QCOMPARE(SafePath::isInside(env.path("root"), env.root() + "/" + path), inside);
}

QTEST_GUILESS_MAIN(TestSafePath)
#include "tst_safepath.moc"

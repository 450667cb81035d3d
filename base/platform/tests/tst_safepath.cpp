/*
 * Checks the rules that keep a path below a root folder. joinUnder turns a relative path into a
 * full one, or returns an empty string and an error text; isInside answers the same question for a
 * full path, and isPlainName judges a single name. Text rules are driven by tables, link rules by
 * real symbolic links in a fresh folder. The link and zero character tests send one input through
 * both joinUnder and isInside, which have to agree.
 */
#include "platform/SafePath.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

class TestSafePath : public QObject
{
    Q_OBJECT

private slots:
    void joinUnder_data();
    void joinUnder();
    void linkOutOfTheRootIsRefused();
    void links_data();
    void links();
    void nulCharacterIsRefused_data();
    void nulCharacterIsRefused();
    void isInside_data();
    void isInside();
    void isPlainName_data();
    void isPlainName();
};

void TestSafePath::joinUnder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected"); // relative to the root; empty: refused
    QTest::newRow("plain") << "a/b.txt" << "a/b.txt";
    QTest::newRow("backslashes") << "Bin\\Win64\\Game.pak" << "Bin/Win64/Game.pak";
    QTest::newRow("dot steps") << "./a/./b" << "a/b";
    QTest::newRow("double slashes") << "a//b" << "a/b";
    // Two dots count as a parent step just when they are the whole step, not within a name.
    QTest::newRow("dots in a name") << "a..b/c" << "a..b/c";
    QTest::newRow("parent") << "../x" << "";
    QTest::newRow("parent inside") << "a/../../x" << "";
    // This would end at root/b, yet it is refused: parent steps are turned down, not resolved.
    QTest::newRow("parent back in") << "a/../b" << "";
    QTest::newRow("windows parent") << "a\\..\\..\\x" << "";
    // A leading separator is refused instead of being dropped, which would have given
    // root/etc/passwd.
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("windows absolute") << "\\Windows\\x" << "";
    // "C:" would be a legal folder name on Linux, but a drive is refused all the same.
    QTest::newRow("drive") << "C:\\x" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blank") << "  " << "";
    // Once the dot step is dropped nothing is left, and the root itself is no valid result.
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
        // The result begins with the root exactly as it was passed in.
        QCOMPARE(joined, root + "/" + expected);
    }
}

void TestSafePath::isPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("volume") << "Veldmark.7z.001" << true;
    QTest::newRow("dots inside") << "a..b" << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("parent step") << "../x" << false;
    QTest::newRow("folder") << "a/b" << false;
    QTest::newRow("absolute") << "/etc/x" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    // Put together from pieces because a QString made from a plain literal would end at the zero.
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
}

void TestSafePath::isPlainName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(SafePath::isPlainName(name), plain);
}

void TestSafePath::linkOutOfTheRootIsRefused()
{
    TestEnvironment env;
    const QString root = env.path("root");
    QDir().mkpath(root);
    QDir().mkpath(env.path("outside"));
    // The text "escape/file.txt" is harmless by itself; just a look at the disk shows where its
    // first step leads.
    QVERIFY(QFile::link(env.path("outside"), root + "/escape"));
    QVERIFY(SafePath::joinUnder(root, "escape/file.txt").isEmpty());
    // Neither inside nor file.txt exists: a path still to be created is accepted.
    QVERIFY(!SafePath::joinUnder(root, "inside/file.txt").isEmpty());
}

void TestSafePath::links_data()
{
    QTest::addColumn<QString>("linkName");   // made inside the root
    QTest::addColumn<QString>("linkTarget"); // "@" stands for the test's own folder
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("joined");
    // The target doesn't exist, so an existence test would see nothing here, yet writing to the
    // link would create the file outside.
    QTest::newRow("dangling link to a file outside") << "escape" << "@/outside/new.txt" << "escape" << false;
    QTest::newRow("dangling link to a folder outside") << "escape" << "@/nowhere" << "escape/file.txt" << false;
    // A relative target counts from the folder that holds the link, so this one leads to nowhere/x
    // beside the root.
    QTest::newRow("relative dangling link climbing out") << "escape" << "../nowhere/x" << "escape" << false;
    QTest::newRow("relative link climbing out") << "escape" << "../outside" << "escape/f" << false;
    // The place a link leads to decides, not the way there.
    QTest::newRow("link out and back in") << "out" << "@/outside/back" << "out/f" << true;
    // Following this link has no end, so the check must give up and refuse.
    QTest::newRow("link to itself") << "loop" << "loop" << "loop/f" << false;
    QTest::newRow("link inside") << "alias" << "@/root/real" << "alias/f" << true;
    QTest::newRow("relative link inside") << "alias" << "real" << "alias/f" << true;
    // A missing target is no reason to refuse as long as it lies below the root.
    QTest::newRow("dangling link inside") << "alias" << "@/root/not-yet" << "alias/f" << true;
}

void TestSafePath::links()
{
    QFETCH(QString, linkName);
    QFETCH(QString, linkTarget);
    QFETCH(QString, relative);
    QFETCH(bool, joined);
    TestEnvironment env;
    const QString root = env.path("root");
    QVERIFY(QDir().mkpath(root + "/real"));
    QVERIFY(QDir().mkpath(env.path("outside")));
    // outside/back leads into the root again.
    QVERIFY(QFile::link(root + "/real", env.path("outside/back")));
    // Targets without "@" stay as they are and are stored as relative links.
    const QString target = QString(linkTarget).replace("@", env.root());
    // The system call stores the target text unchanged and doesn't care whether the target exists,
    // which the relative and dangling rows need.
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + "/" + linkName).constData()), 0);
    QString error;
    const QString result = SafePath::joinUnder(root, relative, &error);
    QCOMPARE(!result.isEmpty(), joined);
    QCOMPARE(SafePath::isInside(root, root + "/" + relative), joined);
    // On success the path still goes through the link: alias/f gives root/alias/f, not
    // root/real/f.
    if (joined)
        QCOMPARE(result, root + "/" + relative);
    else
        QVERIFY(!error.isEmpty());
}

void TestSafePath::nulCharacterIsRefused_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("inside a name") << QString("a") + QChar(0) + "b";
    QTest::newRow("ending a name") << QString("game.pak") + QChar(0);
    // A check of the extension would see .txt, while system calls stop at the zero and would open
    // x.exe.
    QTest::newRow("before an extension") << QString("x.exe") + QChar(0) + ".txt";
}

void TestSafePath::nulCharacterIsRefused()
{
    QFETCH(QString, relative);
    TestEnvironment env;
    const QString root = env.path("root");
    QDir().mkpath(root);
    QString error;
    QVERIFY(SafePath::joinUnder(root, relative, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(!SafePath::isInside(root, root + "/" + relative));
}

void TestSafePath::isInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("itself") << "root" << true;
    QTest::newRow("child") << "root/a" << true;
    // "rootless" begins with "root", so a bare prefix comparison would take it for a child.
    QTest::newRow("sibling with prefix") << "rootless/a" << false;
    // This is the folder that contains the root, reached with a trailing dot step.
    QTest::newRow("parent") << "." << false;
    // The text begins with root/, but the parent step leads to a sibling, so the steps must be
    // worked out before comparing.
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

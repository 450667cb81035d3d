/*
 * Checks that a desktop entry written by DesktopEntry, and the autostart records kept by
 * AutoStart, come back unchanged and with the right file mode. The entry tests write a file and
 * read it back through DesktopEntry's own reader, through readDesktopEntryWithPython, or through
 * both, so a mistake made alike in writing and reading still shows. The AutoStart tests treat a
 * run key value and a .desktop file under config/autostart as one record that is set and removed
 * together. Tests that touch files build a TestEnvironment first and derive their expected paths
 * from it.
 */
#include "platform/AutoStart.h"
#include "platform/DesktopEntry.h"

#include "DesktopEntryReader.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

#include <sys/stat.h>

class TestAutoStart : public QObject
{
    Q_OBJECT

private slots:
    void execComesBackThroughAnIndependentReader_data();
    void execComesBackThroughAnIndependentReader();
    void entryRoundTrip();
    void execFieldCodes_data();
    void execFieldCodes();
    void existingEntryGetsTheGivenMode();
    void setValueWritesValueAndEntry();
    void removeTakesBoth();
    void removeOfMissingIsNoError();
    void nameMustBeOneComponent_data();
    void nameMustBeOneComponent();
};

namespace {

// Keeps the set-id and sticky bits as well (07777), so a stray one fails a comparison with 0755. A
// file that can't be read by stat gives 0, which matches none of the modes expected here.
unsigned fileMode(const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A missing or non-array value turns into an empty list, so an absent ExecArgs fails the
// comparison with the tokens instead of needing a check of its own.
QStringList toStrings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray())
        out.append(item.toString());
    return out;
}

} // namespace

void TestAutoStart::execComesBackThroughAnIndependentReader_data()
{
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("plain") << QStringList{"/opt/Veldmark/Launcher"};
    // A blank would split the path, a percent sign would start a field code and a dollar sign is
    // reserved inside quotes, so each needs its own treatment on the way out.
    QTest::newRow("blank, percent, dollar") << QStringList{"/home/u/My Games/100%/$HOME/Launcher"};
    QTest::newRow("quote, backquote, backslash") << QStringList{"/a\"b/`c`/d\\e/Launcher"};
    // The leading blank and the tab are lost if the value is trimmed or written raw.
    QTest::newRow("leading blank, tab, hash") << QStringList{" lead/\tx#y;z&|<>~*?()'"};
    // "%u" is a literal argument here and must not be taken for a field code. The empty last
    // argument survives only if it is written as a quoted empty token.
    QTest::newRow("arguments") << QStringList{"/x/Launcher", "--from", "a b", "%u", ""};
    QTest::newRow("non-ASCII") << QStringList{QString::fromUtf8("/home/u/Игры/游戏/Launcher")};
}

void TestAutoStart::execComesBackThroughAnIndependentReader()
{
    QFETCH(QStringList, tokens);
    TestEnvironment env;
    DesktopEntry entry;
    entry.name = QStringLiteral("VeldmarkLauncherGlobal");
    entry.exec = tokens;
    const QString file = env.path("apps/entry.desktop");
    QVERIFY(entry.write(file, 0755));
    const QJsonObject read = readDesktopEntryWithPython(file);
    // Compares the split tokens, not the raw Exec text, so the writer may choose its quoting
    // freely.
    QCOMPARE(toStrings(read.value("ExecArgs")), tokens);
    QCOMPARE(read.value("Type").toString(), QStringLiteral("Application"));
    QCOMPARE(read.value("Terminal").toString(), QStringLiteral("false"));
    QCOMPARE(read.value("Name").toString(), QStringLiteral("VeldmarkLauncherGlobal"));
    QCOMPARE(fileMode(file), 0755u);
}

void TestAutoStart::entryRoundTrip()
{
    TestEnvironment env;
    DesktopEntry entry;
    // The leading blank must be escaped in the file, or a reader drops it as padding after the
    // equals sign; the backslash must be doubled, or it starts an escape.
    entry.name = QStringLiteral(" Veldmark\\Launcher");
    entry.exec = QStringList{"/p q/Launcher", "--x=%1", "a\"b"};
    entry.path = QStringLiteral("/p q");
    entry.icon = QStringLiteral("/p q/AppIco.png");
    // A raw line feed would end the Comment line, so it has to be stored as an escape and decoded
    // on reading.
    entry.comment = QStringLiteral("two\nlines\tand a tab");
    const QString file = env.path("entry.desktop");
    // 0644 here against 0755 in the other tests shows that the mode comes from the argument.
    QVERIFY(entry.write(file, 0644));
    QCOMPARE(fileMode(file), 0644u);
    DesktopEntry read;
    QVERIFY(DesktopEntry::read(file, &read));
    QCOMPARE(read.name, entry.name);
    QCOMPARE(read.exec, entry.exec);
    QCOMPARE(read.path, entry.path);
    QCOMPARE(read.icon, entry.icon);
    QCOMPARE(read.comment, entry.comment);
    const QJsonObject python = readDesktopEntryWithPython(file);
    QCOMPARE(python.value("Name").toString(), entry.name);
    QCOMPARE(python.value("Path").toString(), entry.path);
    QCOMPARE(python.value("Icon").toString(), entry.icon);
    QCOMPARE(python.value("Comment").toString(), entry.comment);
}

void TestAutoStart::execFieldCodes_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("tokens");
    // An unquoted field code vanishes without leaving an empty token: three words go in, two come
    // out.
    QTest::newRow("unquoted with field code") << "/usr/bin/app %U --flag" << true << QStringList{"/usr/bin/app", "--flag"};
    // "%%" stands for one percent sign inside and outside quotes, so 100%% becomes 100% and 5%%
    // becomes 5%.
    QTest::newRow("doubled percent") << "\"/a/100%%\" 5%%" << true << QStringList{"/a/100%", "5%"};
    QTest::newRow("blanks between") << "  a   \"b c\"  " << true << QStringList{"a", "b c"};
    QTest::newRow("open quote") << "\"/a/b" << false << QStringList{};
}

void TestAutoStart::execFieldCodes()
{
    QFETCH(QString, exec);
    QFETCH(bool, ok);
    QFETCH(QStringList, tokens);
    // Starts as the opposite of the expected result, so a splitExec that leaves the flag untouched
    // fails the test.
    bool splitOk = !ok;
    const QStringList split = DesktopEntry::splitExec(exec, &splitOk);
    QCOMPARE(splitOk, ok);
    if (ok)
        QCOMPARE(split, tokens);
    DesktopEntry entry;
    // Reading a whole entry must agree with the splitter: an Exec line that can't be split makes
    // fromText fail instead of giving an entry without a command.
    QCOMPARE(DesktopEntry::fromText("[Desktop Entry]\nExec=" + exec.toUtf8() + "\n", &entry), ok);
}

void TestAutoStart::existingEntryGetsTheGivenMode()
{
    TestEnvironment env;
    const QString file = env.path("apps/old.desktop");
    QVERIFY(TestEnvironment::writeFile(file, "[Desktop Entry]\nName=old\n"));
    // The old file starts as 0600, so the 0755 seen later can only come from the argument of
    // write, not from the mode of the file it replaces.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    DesktopEntry entry;
    entry.name = QStringLiteral("new");
    QVERIFY(entry.write(file, 0755));
    QCOMPARE(fileMode(file), 0755u);
    DesktopEntry read;
    QVERIFY(DesktopEntry::read(file, &read));
    QCOMPARE(read.name, QStringLiteral("new"));
    QVERIFY(!QFileInfo::exists(file + ".tmp"));
}

void TestAutoStart::setValueWritesValueAndEntry()
{
    TestEnvironment env;
    // The run key holds the path quoted but otherwise as given. Only %1 is replaced by arg(); "%x"
    // stays because it isn't a numbered marker.
    const QString command = QStringLiteral("\"%1/Pro gram %x $y/Launcher\"").arg(env.root());
    QVERIFY(AutoStart::setValue("VeldmarkLauncherGlobal", {env.root() + "/Pro gram %x $y/Launcher"}));
    QCOMPARE(AutoStart::value("VeldmarkLauncherGlobal"), command);
    // Value names are looked up without regard to case, as in the Windows registry.
    QCOMPARE(AutoStart::runKey().value("veldmarklaunchERGLOBAL").toString(), command);
    const QString file = env.path("config/autostart/VeldmarkLauncherGlobal.desktop");
    QCOMPARE(AutoStart::entryFile("VeldmarkLauncherGlobal"), file);
    QCOMPARE(fileMode(file), 0755u);
    const QJsonObject read = readDesktopEntryWithPython(file);
    // The percent sign comes back single from the entry too, although the Exec line needs it
    // escaped.
    QCOMPARE(toStrings(read.value("ExecArgs")), QStringList{env.root() + "/Pro gram %x $y/Launcher"});
    QCOMPARE(read.value("Name").toString(), QStringLiteral("VeldmarkLauncherGlobal"));
}

void TestAutoStart::removeTakesBoth()
{
    TestEnvironment env;
    QVERIFY(AutoStart::setValue("VeldmarkLauncherGlobal", {"/x/Launcher"}));
    // A second record shows that remove takes just the named one.
    QVERIFY(AutoStart::setValue("Other", {"/y/Other"}));
    QVERIFY(AutoStart::remove("VeldmarkLauncherGlobal"));
    QVERIFY(!AutoStart::runKey().contains("VeldmarkLauncherGlobal"));
    QVERIFY(AutoStart::value("VeldmarkLauncherGlobal").isEmpty());
    QVERIFY(!QFileInfo::exists(AutoStart::entryFile("VeldmarkLauncherGlobal")));
    QCOMPARE(AutoStart::value("Other"), QStringLiteral("\"/y/Other\""));
    QVERIFY(QFileInfo::exists(AutoStart::entryFile("Other")));
}

void TestAutoStart::removeOfMissingIsNoError()
{
    TestEnvironment env;
    QVERIFY(AutoStart::remove("VeldmarkLauncherGlobal"));
    // Leaves a run key value without an entry file. Removing such a half record must succeed and
    // still clear the value.
    QVERIFY(AutoStart::runKey().setValue("VeldmarkLauncherGlobal", "\"/only/value\""));
    QVERIFY(AutoStart::remove("VeldmarkLauncherGlobal"));
    QVERIFY(!AutoStart::runKey().contains("VeldmarkLauncherGlobal"));
}

// The name becomes a file name below config/autostart, so an empty name, ".." or a separator would
// lead to some other path.
void TestAutoStart::nameMustBeOneComponent_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("slash") << "../../evil";
}

void TestAutoStart::nameMustBeOneComponent()
{
    QFETCH(QString, name);
    TestEnvironment env;
    QVERIFY(!AutoStart::setValue(name, {"/x/Launcher"}));
    QVERIFY(!AutoStart::remove(name));
    // The config folder must still list nothing, so the name has to be refused before the
    // autostart folder is made.
    QVERIFY(QDir(env.path("config")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

QTEST_GUILESS_MAIN(TestAutoStart)
#include "tst_autostart.moc"

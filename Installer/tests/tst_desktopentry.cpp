// The installer's links as .desktop files, read back by the independent Python reader; the
// shell folders and the name rule they use; and the refresh of the start-menu links an earlier
// installation left.
#include "InstallerShortcuts.h"

#include "platform/ShellFolders.h"
#include "translation/TranslationManager.h"

#include "DesktopEntryReader.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

QJsonObject readEntry(const QString &file)
{
    return readDesktopEntryWithPython(file);
}

// The reader has already split and unquoted the Exec line, so a path with blanks is one token
// here. An entry without ExecArgs gives an empty list.
QStringList execOf(const QJsonObject &entry)
{
    QStringList tokens;
    for (const QJsonValue &value : entry.value(QStringLiteral("ExecArgs")).toArray())
        tokens << value.toString();
    return tokens;
}

// A link as a foreign program could have left it, with the raw target and one argument.
void writeForeignLink(const QString &path, const QString &execLine)
{
    // execLine goes into the file as it is, so the caller does the quoting. A failed QVERIFY is
    // recorded but leaves just this helper; the calling test runs on.
    QVERIFY(TestEnvironment::writeFile(path, "[Desktop Entry]\nType=Application\nName=x\nExec=" + execLine.toUtf8() + "\n"));
}

} // namespace

class DesktopEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileNameComponent_data();
    void fileNameComponent();
    void shellFolders();
    void desktopLink_data();
    void desktopLink();
    void startMenuLink();
    void refresh();
    void refreshWithoutInstallPath();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

void DesktopEntryTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    m_world->env().setEnv("VELDMARK_DESKTOP_DIR", m_world->path(QStringLiteral("desk")));
}

void DesktopEntryTest::cleanup()
{
    // Without this, the assignment in init would build the next world while the previous one still
    // exists and destroy the old one afterwards.
    m_world.reset();
}

void DesktopEntryTest::fileNameComponent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "Veldmark" << "Veldmark";
    QTest::newRow("blanks and letters") << "ヴェルドマーク Launcher" << "ヴェルドマーク Launcher";
    // From this row on the name is refused as a whole: nothing is cut out or replaced, so "a/b"
    // gives "fallback" and not "ab".
    QTest::newRow("empty") << "" << "fallback";
    QTest::newRow("dot") << "." << "fallback";
    QTest::newRow("parent") << ".." << "fallback";
    QTest::newRow("hidden") << ".profile" << "fallback";
    QTest::newRow("a path") << "../../etc/x" << "fallback";
    QTest::newRow("slash inside") << "a/b" << "fallback";
    // arg() puts a real NUL between the letters. Written into a plain char literal, it would end
    // the string and the row would test just "a".
    QTest::newRow("NUL inside") << QStringLiteral("a%1b").arg(QChar(0)) << "fallback";
}

void DesktopEntryTest::fileNameComponent()
{
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(ShellFolders::fileNameComponent(name, QStringLiteral("fallback")), result);
}

void DesktopEntryTest::shellFolders()
{
    QCOMPARE(ShellFolders::desktopDir(), m_world->path(QStringLiteral("desk")));
    QCOMPARE(ShellFolders::startMenuDir(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"));
    // Without the variable the desktop is what xdg-user-dir answers for this HOME.
    m_world->env().setEnv("VELDMARK_DESKTOP_DIR", QString());
    // xdg-user-dir takes the folder from this file and puts the home folder in for $HOME, which is
    // why the expected path is built from homePath(). The second desktopDir() call has to see the
    // change; an answer kept from the first call would fail here.
    QVERIFY(TestEnvironment::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
    QCOMPARE(ShellFolders::desktopDir(), QDir::homePath() + QStringLiteral("/Schreibtisch"));
}

void DesktopEntryTest::desktopLink_data()
{
    QTest::addColumn<QString>("rootName");
    QTest::newRow("plain") << "VeldmarkLauncherGlobal";
    QTest::newRow("blanks") << "My Games/Veldmark Launcher";
    // The folder name holds the letters $HOME literally. In an Exec line a percent sign starts a
    // field code and a dollar sign needs escaping, so both must come back from the reader
    // unchanged and unexpanded.
    QTest::newRow("dollar and percent") << "cost $HOME 100%/x";
    // As a folder name this is: say "hi" it's \ok. It holds the quote that would end a quoted
    // argument and the backslash that itself escapes.
    QTest::newRow("quotes and backslash") << "say \"hi\" it's \\ok";
}

void DesktopEntryTest::desktopLink()
{
    QFETCH(QString, rootName);
    const QString root = m_world->path(rootName);
    const QString target = root + QStringLiteral("/Launcher");
    const QString link = ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop");
    // The test itself puts no Launcher under root, so writing a link must not depend on its target
    // being there.
    QVERIFY(writeShellLink(target, link, QStringLiteral("--from-shortcut")));
    const QJsonObject entry = readEntry(link);
    QCOMPARE(execOf(entry), (QStringList{target, QStringLiteral("--from-shortcut")}));
    // No working folder was passed, so the key has to be missing rather than empty.
    QVERIFY(!entry.contains(QStringLiteral("Path")));
    QCOMPARE(entry.value(QStringLiteral("Comment")).toString(), QStringLiteral("Location: Launcher(%1)").arg(root));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), root + QStringLiteral("/AppIco.png"));
    QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    // Qt's flags hold one hex digit each for owner, current user, group and others; 7 is read,
    // write and execute, 5 is read and execute. 0x7755 is therefore mode 0755 on a file the
    // current user owns.
    QCOMPARE(QFileInfo(link).permissions() & 0x7777, QFile::Permissions(0x7755));
}

void DesktopEntryTest::startMenuLink()
{
    const QString root = m_world->path(QStringLiteral("Games/Veldmark Launcher"));
    QVERIFY(createStartMenuShortcut(QStringLiteral("VeldmarkLauncherGlobal"), QStringLiteral("Veldmark"),
                                    root + QStringLiteral("/Launcher"), root, QStringLiteral("Veldmark")));
    // The empty working folder and description must leave their keys out of the file. Neither call
    // passes --from-startmenu, yet both links are expected to carry it: createStartMenuShortcut
    // adds it itself.
    QVERIFY(createStartMenuShortcut(QStringLiteral("VeldmarkLauncherGlobal"), QStringLiteral("Uninstall Veldmark"),
                                    root + QStringLiteral("/Uninstaller"), QString(), QString()));
    const QString folder = ShellFolders::startMenuDir() + QStringLiteral("/VeldmarkLauncherGlobal");
    const QJsonObject launcher = readEntry(folder + QStringLiteral("/Veldmark.desktop"));
    QCOMPARE(execOf(launcher), (QStringList{root + QStringLiteral("/Launcher"), QStringLiteral("--from-startmenu")}));
    QCOMPARE(launcher.value(QStringLiteral("Path")).toString(), root);
    QCOMPARE(launcher.value(QStringLiteral("Comment")).toString(), QStringLiteral("Veldmark"));
    const QJsonObject uninstaller = readEntry(folder + QStringLiteral("/Uninstall Veldmark.desktop"));
    QCOMPARE(execOf(uninstaller),
             (QStringList{root + QStringLiteral("/Uninstaller"), QStringLiteral("--from-startmenu")}));
    QVERIFY(!uninstaller.contains(QStringLiteral("Path")));
    QVERIFY(!uninstaller.contains(QStringLiteral("Comment")));
    QCOMPARE(QFileInfo(folder + QStringLiteral("/Veldmark.desktop")).permissions() & 0x7777, QFile::Permissions(0x7755));
}

void DesktopEntryTest::refresh()
{
    // The old root stays an empty folder while the new one gets both programs. Links aimed at the
    // old root thus name files that do not exist, and refreshStartMenuShortcuts has to recognise
    // them by their path alone.
    const QString oldRoot = m_world->path(QStringLiteral("old root"));
    const QString newRoot = m_world->path(QStringLiteral("new root"));
    QVERIFY(QDir().mkpath(oldRoot) && QDir().mkpath(newRoot));
    TestEnvironment::writeFile(newRoot + QStringLiteral("/Launcher"), "stub");
    TestEnvironment::writeFile(newRoot + QStringLiteral("/Uninstaller"), "remover");
    const QString folder = m_world->path(QStringLiteral("menu"));
    QVERIFY(QDir().mkpath(folder));
    const auto quoted = [](const QString &path) { return QLatin1Char('"') + path + QLatin1Char('"'); };
    writeForeignLink(folder + QStringLiteral("/a old launcher.desktop"),
                     quoted(oldRoot + QStringLiteral("/Launcher")) + QStringLiteral(" --from-startmenu"));
    writeForeignLink(folder + QStringLiteral("/b new launcher.desktop"),
                     quoted(newRoot + QStringLiteral("/Launcher")) + QStringLiteral(" --from-startmenu"));
    writeForeignLink(folder + QStringLiteral("/c old uninstaller.desktop"),
                     quoted(oldRoot + QStringLiteral("/Uninstaller")));
    writeForeignLink(folder + QStringLiteral("/d other program.desktop"), QStringLiteral("/usr/bin/true"));
    // The same launcher spelled through a variable.
    m_world->env().setEnv("VELDMARK_TEST_GAMES", m_world->env().root());
    writeForeignLink(folder + QStringLiteral("/e variable.desktop"), QStringLiteral("\"${VELDMARK_TEST_GAMES}/new root/Launcher\""));
    QVERIFY(TestEnvironment::writeFile(folder + QStringLiteral("/f no exec.desktop"),
                                       "[Desktop Entry]\nType=Application\nName=x\n"));
    writeForeignLink(folder + QStringLiteral("/g cannot save.desktop"), quoted(oldRoot + QStringLiteral("/Launcher")));
    // A folder now occupies the name with ".tmp" added, and a folder cannot be opened as a file to
    // write, whatever rights the test runs with. The failed save expected below rests on the link
    // being written through a temporary file of this name.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/g cannot save.desktop.tmp")));
    const QByteArray other = TestEnvironment::readFile(folder + QStringLiteral("/d other program.desktop"));

    // Both expectations must stand before the call that logs the warnings. QtTest also fails the
    // test when an announced message does not arrive, so these lines check the warnings as well as
    // hide them.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Installer\\] unable to identify start menu shortcut:.*f no exec")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Installer\\] failed to update start menu shortcut:.*g cannot save")));
    const StartMenuRefreshResult result = refreshStartMenuShortcuts(folder, oldRoot, newRoot);
    // The names come without ".desktop". "b new launcher" is listed although it already names the
    // new root, and "e variable" because its variable is expanded before comparing. The program of
    // "d" is not ours, "f" has no command to judge by, and "g" could not be saved, so these three
    // are in neither list.
    QCOMPARE(result.launcherShortcuts, (QStringList{"a old launcher", "b new launcher", "e variable"}));
    QCOMPARE(result.uninstallerShortcuts, QStringList{"c old uninstaller"});
    const QJsonObject oldLauncher = readEntry(folder + QStringLiteral("/a old launcher.desktop"));
    QCOMPARE(execOf(oldLauncher), (QStringList{newRoot + QStringLiteral("/Launcher"), QStringLiteral("--from-startmenu")}));
    // The foreign link had no Path key; the refresh adds the new root as working folder.
    QCOMPARE(oldLauncher.value(QStringLiteral("Path")).toString(), newRoot);
    // This link had no argument, and it gets none: the expected command is the program alone.
    QCOMPARE(execOf(readEntry(folder + QStringLiteral("/c old uninstaller.desktop"))),
             QStringList{newRoot + QStringLiteral("/Uninstaller")});
    QCOMPARE(TestEnvironment::readFile(folder + QStringLiteral("/d other program.desktop")), other);
}

void DesktopEntryTest::refreshWithoutInstallPath()
{
    QTest::ignoreMessage(QtWarningMsg, "[Installer] cannot update start menu shortcuts without an install path");
    // Both roots are empty here, so no link could be matched or re-pointed. The folder itself is a
    // real one, which leaves the missing install path as the reason for the empty result.
    const StartMenuRefreshResult result = refreshStartMenuShortcuts(m_world->env().root(), QString(), QString());
    QVERIFY(result.launcherShortcuts.isEmpty() && result.uninstallerShortcuts.isEmpty());
}

QTEST_MAIN(DesktopEntryTest)
#include "tst_desktopentry.moc"

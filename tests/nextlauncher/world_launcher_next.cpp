// The newer launcher that the build packs and the demo world offers: the archive's layout over
// an install root, its stub starting the newer version's main program, its programs carrying
// the newer version rather than this build's, and the launch server's "next" answer naming it.
#include "TestEnvironment.h"
#include "WorldFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace {

// The build supplies these three macros as string literals. The two versions have to differ, or
// programsCarryTheNextVersion() would want the same text to be both present and absent.
const QString kNext = QStringLiteral(VELDMARK_NEXT_VERSION);
const QString kCurrent = QStringLiteral(VELDMARK_LAUNCHER_VERSION);
const QString kArchive = QStringLiteral(VELDMARK_NEXT_ARCHIVE);
// Given to "bind" as the content address. The checks here open no connection to it and just expect
// it at the front of the download URL.
const QString kOrigin = QStringLiteral("https://127.0.0.1:4431");

// The text's bytes as they lie in memory, two per code unit, in the machine's byte order and
// without a terminator: "1.0" gives 31 00 2E 00 30 00 on a little-endian machine.
QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The archive's entry paths, as 7-Zip lists them.
QStringList archiveEntries(const QString &archive)
{
    QProcess lister;
    // With -slt each property has a line of its own, and -ba leaves out the headers, so the "Path
    // = " lines are those of the entries.
    lister.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), archive});
    // A lister that cannot start, takes over two minutes or fails gives an empty list, which then
    // fails the caller's comparison.
    if (!lister.waitForFinished(120000) || lister.exitCode() != 0)
        return {};
    QStringList entries;
    for (const QString &line : QString::fromUtf8(lister.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The prefix is seven characters long, which is what mid(7) cuts off.
        if (line.startsWith(QLatin1String("Path = ")))
            entries << line.mid(7).trimmed();
    }
    return entries;
}

bool unpack(const QString &archive, const QString &folder)
{
    QProcess sevenZip;
    // -y answers 7-Zip's questions, as nobody is there to do it, and -bd turns off the progress
    // display. -o takes its folder without a space, hence the joined argument.
    sevenZip.start(QStringLiteral("7zz"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bd"),
                                           QStringLiteral("-o") + folder, archive});
    return sevenZip.waitForFinished(120000) && sevenZip.exitCode() == 0;
}

} // namespace

// initTestCase() unpacks the archive once into "root", and the tests that look at that tree leave
// it unchanged. A test that has to alter files unpacks a copy of its own, so the order of the
// tests does not matter.
class WorldLauncherNextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void archiveLaysOutAnInstallation();
    void stubStartsTheNextMainProgram();
    void programsCarryTheNextVersion_data();
    void programsCarryTheNextVersion();
    void versionFolderProgramsLoadTheNextLibrary_data();
    void versionFolderProgramsLoadTheNextLibrary();
    void worldOffersTheArchive();

private:
    static QJsonObject servedUpdateCheck(const QString &world, const QString &launcher);
    QString unpacked(const QString &relative) const { return m_env.path(QStringLiteral("root/") + relative); }

    TestEnvironment m_env;
};

void WorldLauncherNextTest::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY2(QFileInfo::exists(kArchive), qPrintable(kArchive));
    QVERIFY(unpack(kArchive, m_env.path(QStringLiteral("root"))));
}

void WorldLauncherNextTest::archiveLaysOutAnInstallation()
{
    const QStringList entries = archiveEntries(kArchive);
    // Collects the first part of each path: "Launcher" stays as it is, and everything below the
    // version's folder counts as that one name.
    QSet<QString> top;
    for (const QString &entry : entries)
        top.insert(entry.section(QLatin1Char('/'), 0, 0));
    // The sets have to be equal, so an unexpected name at the top of the archive fails as well as
    // a missing one.
    QCOMPARE(top, (QSet<QString>{QStringLiteral("Launcher"), QStringLiteral("Uninstaller"), kNext}));
    for (const char *name : {"VeldmarkLauncherGlobal", "Update", "VeldmarkMonitorGlobal", "7zz", "libgroundkit.so",
                             "libwidgetry.so", "libfetchcore.so", "libpipelink.so"}) {
        const QString entry = kNext + QLatin1Char('/') + QLatin1String(name);
        QVERIFY2(entries.contains(entry), qPrintable(entry));
        QVERIFY2(QFileInfo(unpacked(entry)).isFile(), qPrintable(entry));
        // Shared libraries are loaded rather than started, so the execute permission is asked of
        // the programs alone.
        if (!entry.endsWith(QLatin1String(".so")))
            QVERIFY2(QFileInfo(unpacked(entry)).isExecutable(), qPrintable(entry));
    }
}

void WorldLauncherNextTest::stubStartsTheNextMainProgram()
{
    // A copy of its own, with a recording script in the main program's place.
    const QString root = m_env.path(QStringLiteral("stub"));
    QVERIFY(unpack(kArchive, root));
    const QString main = root + QLatin1Char('/') + kNext + QStringLiteral("/VeldmarkLauncherGlobal");
    const QString record = m_env.path(QStringLiteral("started.txt"));
    QVERIFY(QFile::remove(main));
    // The script records three lines: the path it was started by, its working folder and the
    // number of its arguments.
    QVERIFY(TestEnvironment::writeFile(main, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$PWD\" \"$#\" > \"$STUB_RECORD\"\n"));
    // The file is newly written and not yet executable; without this the stub could not start it.
    QVERIFY(QFile::setPermissions(main, QFile::permissions(main) | QFile::ExeOwner));
    QProcess stub;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STUB_RECORD"), record);
    stub.setProcessEnvironment(environment);
    // Deliberately not the version's folder, so the second recorded line shows that the stub
    // itself changes to it.
    stub.setWorkingDirectory(m_env.root());
    stub.start(root + QStringLiteral("/Launcher"), {});
    QVERIFY(stub.waitForFinished(60000));
    // The stub may end before the program it started has written anything, so the record is
    // awaited up to its third newline.
    QTRY_VERIFY_WITH_TIMEOUT(TestEnvironment::readFile(record).count('\n') == 3, 30000);
    const QStringList lines = QString::fromUtf8(TestEnvironment::readFile(record)).split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), main);
    QCOMPARE(lines.at(1), root + QLatin1Char('/') + kNext);
    QCOMPARE(lines.at(2), QStringLiteral("0"));
}

// These rows have the version compiled into them. The main program and the updater take theirs
// from groundkit and are covered by versionFolderProgramsLoadTheNextLibrary().
void WorldLauncherNextTest::programsCarryTheNextVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("groundkit") << kNext + QStringLiteral("/libgroundkit.so");
    QTest::newRow("monitor") << kNext + QStringLiteral("/VeldmarkMonitorGlobal");
    QTest::newRow("uninstaller") << QStringLiteral("Uninstaller");
}

// The version is compiled in as UTF-16 text: the newer one is there, this build's is not.
void WorldLauncherNextTest::programsCarryTheNextVersion()
{
    QFETCH(QString, program);
    const QByteArray bytes = TestEnvironment::readFile(unpacked(program));
    // Tells a program that could not be read apart from one that carries the wrong version.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(bytes.contains(utf16(kNext)));
    // This is a plain search for bytes, so the newer version's text must not contain this build's:
    // 1.0.10 would be found to contain 1.0.1.
    QVERIFY(!bytes.contains(utf16(kCurrent)));
}

void WorldLauncherNextTest::versionFolderProgramsLoadTheNextLibrary_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("main program") << QStringLiteral("VeldmarkLauncherGlobal");
    QTest::newRow("updater") << QStringLiteral("Update");
}

// The programs that take their version from groundkit load the one beside them.
void WorldLauncherNextTest::versionFolderProgramsLoadTheNextLibrary()
{
    QFETCH(QString, program);
    const QString folder = m_env.path(QStringLiteral("root"));
    const QString path = folder + QLatin1Char('/') + kNext + QLatin1Char('/') + program;
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable set, the dynamic loader lists the libraries it resolves and ends, as ldd
    // does, so the program's own code does not run.
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(path, {});
    QVERIFY(loader.waitForFinished(60000));
    const QString listing = QString::fromUtf8(loader.readAllStandardOutput());
    // The full path is compared, because a library of the same name found in another folder would
    // be listed too, but with a different path.
    const QString expected = QStringLiteral("libgroundkit.so => %1/%2/libgroundkit.so").arg(folder, kNext);
    QVERIFY2(listing.contains(expected), qPrintable(listing));
}

void WorldLauncherNextTest::worldOffersTheArchive()
{
    const QString world = m_env.path(QStringLiteral("world"));
    QVERIFY(WorldFixture::generate(world));
    // "bind" works on the world that generate() has just made, and the answers read below lie in
    // its "bound" folder.
    QVERIFY(WorldFixture::runWorld({"bind", "--world", world, "--content", kOrigin}));
    const QString servedArchive = world + QStringLiteral("/cdn/launcher/launcher_") + kNext + QStringLiteral(".7z");
    QCOMPARE(TestEnvironment::readFile(servedArchive), TestEnvironment::readFile(kArchive));
    const QJsonObject answer = QJsonDocument::fromJson(TestEnvironment::readFile(
                                   world + QStringLiteral("/bound/launch/api/v2/launch/checkUpdate/next.json")))
                                   .object();
    QCOMPARE(answer.value(QStringLiteral("launchVersion")).toString(), kNext);
    QCOMPARE(answer.value(QStringLiteral("launchDownloadUrl")).toString(),
             kOrigin + QStringLiteral("/launcher/launcher_") + kNext + QStringLiteral(".7z"));
    QCOMPARE(answer.value(QStringLiteral("launchFileSize")).toInteger(), QFileInfo(kArchive).size());
    // The expected size and checksum are computed from the packed archive; the comparison above
    // has shown that the served copy has the same bytes.
    QCOMPARE(answer.value(QStringLiteral("launchFirstLastMbMd5")).toString(), WorldFixture::headTailMd5(kArchive));
    // Compared as a QJsonValue, since toBool() would let a missing field pass for false.
    QCOMPARE(answer.value(QStringLiteral("forceUpdateLauncher")), QJsonValue(false));
    // The change log is JSON text inside a JSON string, so it has to be parsed a second time.
    const QJsonDocument changeLog = QJsonDocument::fromJson(answer.value(QStringLiteral("changeLog")).toString().toUtf8());
    QVERIFY(changeLog.isObject());
    QVERIFY(!changeLog.object().value(QStringLiteral("en_US")).toString().isEmpty());
    // The double's update check: this build's version until the world is switched to the next.
    QCOMPARE(servedUpdateCheck(world, QString()).value(QStringLiteral("launchVersion")).toString(), kCurrent);
    // Each call runs a script that configures the state anew, so the switch is made within this
    // call. The served answer has to equal the file's in every field.
    QCOMPARE(servedUpdateCheck(world, QStringLiteral("next")), answer);
}

// The payload the services double's world state answers the launcher update check with, after
// POST /_world {"launcher": launcher} when one is given.
QJsonObject WorldLauncherNextTest::servedUpdateCheck(const QString &world, const QString &launcher)
{
    // The script calls world_state directly, without an HTTP server. The Switch object stands in
    // for the request handler and carries just the request's method. An empty third argument
    // leaves the world unswitched.
    const QByteArray payload = TestEnvironment::runPython(
        QStringLiteral("import json, sys\nsys.path.insert(0, sys.argv[1])\nimport world_state\n"
                       "class Switch:\n    command = 'POST'\n"
                       "world_state.configure(sys.argv[2])\n"
                       "if sys.argv[3]:\n    world_state.handle_world(Switch(), json.dumps({'launcher': sys.argv[3]}).encode())\n"
                       "payload, code = world_state.answer('/api/v2/launch/checkUpdate', '{}')\n"
                       "sys.stdout.write(payload.decode() if payload else '')\n"),
        {TestEnvironment::peersDir(), world + QStringLiteral("/bound"), launcher});
    // When there is no payload the script prints nothing, which gives an empty object here and
    // fails the caller's comparison.
    return QJsonDocument::fromJson(payload).object();
}

QTEST_MAIN(WorldLauncherNextTest)
#include "world_launcher_next.moc"

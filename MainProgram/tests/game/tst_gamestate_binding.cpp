// The install binding "game_install_binding.conf.dat": reading, writing and the migration from
// "app.conf.dat". Fixtures are written and read by tests/peers/info_file.py.
#include "Common/gameinstallbindingstore.h"

#include "GameStateFixture.h"
#include "InfoFilePeer.h"
#include "MessageLog.h"

#include "commontool/CommonSDKTools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Checks how the launcher remembers the game's install folder: a hashed JSON file holds a version
// and a path, and reading accepts it when the hash, the version and the folder itself are all
// good. Writing checks nothing and goes through a temporary file; migration fills in the binding
// from the settings file when no valid one exists. The tests let an independent peer write what
// the store reads and read what it writes, so an error shared by both directions would show. The
// declaration lets the peer's hash kind serve as a column of test data.
Q_DECLARE_METATYPE(InfoFilePeer::Hash)

class TestGameStateBinding : public QObject
{
    Q_OBJECT

private slots:
    void bindingFile();
    void read_data();
    void read();
    void relativeRootIsRejected();
    void onlyAGameFolder_data();
    void onlyAGameFolder();
    void write();
    void writeEmptyIsRejectedOnRead();
    void failedWriteKeepsTheBinding();
    void folderCannotBeMade();
    void migrate_data();
    void migrate();
    void withoutAppData();
    void trackIdReadsTheBinding();
};

void TestGameStateBinding::bindingFile()
{
    GameStateFixture game;
    // There is no closing slash here, while launcherAppDataRoot() below ends with one, as the file
    // name is appended to it directly.
    QCOMPARE(GameInstallBindingStore::bindingDir(), game.path("appdata/VeldmarkLauncherGlobal"));
    QCOMPARE(GameInstallBindingStore::bindingFilePath(),
             game.path("appdata/VeldmarkLauncherGlobal/game_install_binding.conf.dat"));
    // The file the base library's track id reads.
    QCOMPARE(GameInstallBindingStore::bindingFilePath(),
             CommonSDKTools::launcherAppDataRoot() + QStringLiteral("game_install_binding.conf.dat"));
    // A null output pointer is an allowed call; without a binding file the answer is false.
    QVERIFY(!GameInstallBindingStore::readVeldmarkrPath(nullptr));
}

void TestGameStateBinding::read_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no file
    QTest::addColumn<InfoFilePeer::Hash>("hash");
    // The expected return value; when it is false the expected root is empty.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("root"); // what is read; $ROOT is the install folder

    const InfoFilePeer::Hash good = InfoFilePeer::Hash::Good;
    QTest::newRow("valid root") << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT"}])") << good << true << "$ROOT";
    // Extra slashes at the end are dropped on reading, so callers get one form of the path.
    QTest::newRow("cleaned") << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT//"}])") << good << true << "$ROOT";
    // The install folder is itself named Veldmark, so going up and down again leads back to $ROOT.
    QTest::newRow("dot-dot that cleans to the root")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT/../Veldmark/."}])") << good << true << "$ROOT";
    // The version is a lower limit: 1 and above are accepted, 0 and -1 are not.
    QTest::newRow("later version") << QByteArray(R"([{"version":2,"VeldmarkrPath":"$ROOT"}])") << good << true
                                   << "$ROOT";
    // $GONE stands for a folder that does not exist.
    QTest::newRow("deleted root") << QByteArray(R"([{"version":1,"VeldmarkrPath":"$GONE"}])") << good << false << "";
    QTest::newRow("version 0") << QByteArray(R"([{"version":0,"VeldmarkrPath":"$ROOT"}])") << good << false << "";
    QTest::newRow("version -1") << QByteArray(R"([{"version":-1,"VeldmarkrPath":"$ROOT"}])") << good << false << "";
    // A string is not converted to a number, so it is refused like a missing version.
    QTest::newRow("version \"1\"") << QByteArray(R"([{"version":"1","VeldmarkrPath":"$ROOT"}])") << good << false
                                   << "";
    QTest::newRow("no version") << QByteArray(R"([{"VeldmarkrPath":"$ROOT"}])") << good << false << "";
    // A dot names an existing folder, but a relative one that would change with the process's
    // current folder.
    QTest::newRow("dot") << QByteArray(R"([{"version":1,"VeldmarkrPath":"."}])") << good << false << "";
    QTest::newRow("blank") << QByteArray(R"([{"version":1,"VeldmarkrPath":"   "}])") << good << false << "";
    QTest::newRow("empty") << QByteArray(R"([{"version":1,"VeldmarkrPath":""}])") << good << false << "";
    // The path exists, because read() writes this file into the root, yet it is not a folder.
    QTest::newRow("a file, not a folder")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT/file.txt"}])") << good << false << "";
    // The second element would be valid by itself; a bad first one is not skipped.
    QTest::newRow("only the first element counts")
        << QByteArray(R"([{"version":0},{"version":1,"VeldmarkrPath":"$ROOT"}])") << good << false << "";
    QTest::newRow("first element not an object")
        << QByteArray(R"([1,{"version":1,"VeldmarkrPath":"$ROOT"}])") << good << false << "";
    QTest::newRow("empty array") << QByteArray("[]") << good << false << "";
    QTest::newRow("not an array") << QByteArray(R"({"version":1,"VeldmarkrPath":"$ROOT"})") << good << false << "";
    // The content is the same as in the valid row, so the hash alone causes the refusal.
    QTest::newRow("damaged hash") << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT"}])")
                                  << InfoFilePeer::Hash::Bad << false << "";
    QTest::newRow("no hash line") << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT"}])")
                                  << InfoFilePeer::Hash::None << false << "";
    QTest::newRow("no file") << QByteArray() << good << false << "";
}

void TestGameStateBinding::read()
{
    QFETCH(QByteArray, json);
    QFETCH(InfoFilePeer::Hash, hash);
    QFETCH(bool, accepted);
    QFETCH(QString, root);
    GameStateFixture game;
    const FixtureFolders paths(game);
    QVERIFY(TestEnvironment::writeFile(paths.root + "/file.txt", "x"));
    // The client makes the root a game folder. With file.txt alone it would be a folder of user
    // files without a game, and the valid rows would be refused.
    QVERIFY(TestEnvironment::writeFile(paths.root + "/VeldmarkClient", "client"));
    if (!json.isEmpty())
        QVERIFY(InfoFilePeer::write(GameInstallBindingStore::bindingFilePath(), paths.expand(json),
                                    hash));
    // Filled beforehand to show that a refused read empties the output and does not leave the old
    // text in it.
    QString out = QStringLiteral("left over");
    QCOMPARE(GameInstallBindingStore::readVeldmarkrPath(&out), accepted);
    QCOMPARE(out, paths.expand(root));
}

// A relative path must be refused even while it leads to an existing folder, since it would name
// another place once the process's current folder changes.
void TestGameStateBinding::relativeRootIsRejected()
{
    GameStateFixture game;
    game.makeFolder(QStringLiteral("games/Veldmark"));
    const QString previous = QDir::currentPath();
    // The relative folder exists from where the process stands.
    QVERIFY(QDir::setCurrent(game.path(QString())));
    // Shows that both folders can be reached from here, so a refusal below can only come from the
    // path being relative.
    QVERIFY(QFileInfo(QStringLiteral("games/Veldmark")).isDir());
    QVERIFY(QFileInfo(QStringLiteral(".")).isDir());
    // The three answers are kept and checked after the current folder is restored: a failing
    // QVERIFY returns at once, and the current folder belongs to the whole process.
    const bool relative = GameInstallBindingStore::isValidInstallRoot(QStringLiteral("games/Veldmark"));
    const bool dot = GameInstallBindingStore::isValidInstallRoot(QStringLiteral("."));
    const bool dotSlash = GameInstallBindingStore::isValidInstallRoot(QStringLiteral("./"));
    QDir::setCurrent(previous);
    QVERIFY(!relative);
    QVERIFY(!dot);
    QVERIFY(!dotSlash);
}

void TestGameStateBinding::onlyAGameFolder_data()
{
    // What the bound folder holds, relative to it; a name ending in "/" is a folder.
    QTest::addColumn<QStringList>("content");
    QTest::addColumn<bool>("accepted");
    // A folder with files but no sign of the game could be the user's own, so it must not be
    // bound.
    QTest::newRow("user files and no game") << QStringList{"thesis/chapter1.txt", "notes.txt"} << false;
    // An empty folder holds nothing of the user's and is accepted without any sign of the game.
    QTest::newRow("an empty folder") << QStringList{} << true;
    QTest::newRow("the game client") << QStringList{"VeldmarkClient", "notes.txt"} << true;
    // One sign of the game is enough: the client file, the package's version file or a download
    // under way.
    QTest::newRow("the installed package") << QStringList{"SDKGamedata/Version/game.conf.dat"} << true;
    QTest::newRow("a download under way") << QStringList{"Downloading/_1.0.0/Majordata/part.7z"} << true;
    // The client's name counts for a file and not for a folder, and notes.txt keeps the folder
    // from being an empty one.
    QTest::newRow("a client that is a folder") << QStringList{"VeldmarkClient/", "notes.txt"} << false;
}

void TestGameStateBinding::onlyAGameFolder()
{
    QFETCH(QStringList, content);
    QFETCH(bool, accepted);
    GameStateFixture game;
    // A folder of the user's, inside the test's home.
    const QString folder = QDir::homePath() + "/work";
    // Made before the loop, so the row without content still has its empty folder.
    QVERIFY(QDir().mkpath(folder));
    for (const QString &entry : content) {
        if (entry.endsWith('/'))
            QVERIFY(QDir().mkpath(folder + '/' + entry));
        else
            QVERIFY(TestEnvironment::writeFile(folder + '/' + entry, "x"));
    }
    // The path goes into the JSON text without escaping, which works for a path without quotes and
    // backslashes.
    const QByteArray binding = R"([{"version":1,"VeldmarkrPath":")" + folder.toUtf8() + R"("}])";
    QVERIFY(InfoFilePeer::write(GameInstallBindingStore::bindingFilePath(), binding));
    // Has to exist before the read to collect its message.
    MessageLog log;
    QString out;
    QCOMPARE(GameInstallBindingStore::readVeldmarkrPath(&out), accepted);
    QCOMPARE(out, accepted ? folder : QString());
    // The message appears exactly when the folder is refused, so an accepted folder leaves no such
    // line.
    QCOMPARE(log.contains("[GameInstallBindingStore] no game in the folder, not bound: " + folder), !accepted);
    // The same rule for a root the settings file still names.
    QFile::remove(GameInstallBindingStore::bindingFilePath());
    QVERIFY(InfoFilePeer::write(game.settingsPath(), R"([{"VeldmarkrPath":")" + folder.toUtf8() + R"("}])"));
    GameInstallBindingStore::migrateFromAppConfIfNeeded(game.settingsPath());
    // A refused settings root must not leave a binding file behind.
    QCOMPARE(QFileInfo::exists(GameInstallBindingStore::bindingFilePath()), accepted);
}

void TestGameStateBinding::write()
{
    GameStateFixture game;
    const FixtureFolders paths(game);
    // Stored as given: neither checked nor cleaned.
    QVERIFY(GameInstallBindingStore::writeVeldmarkrPath(paths.root + "/"));
    // Read by the peer and not by the store, so the file's format itself is checked.
    const InfoFilePeer::Reading reading = InfoFilePeer::read(GameInstallBindingStore::bindingFilePath());
    QCOMPARE(reading.status, QStringLiteral("ok"));
    QCOMPARE(reading.array.size(), 1);
    const QJsonObject binding = reading.array.first().toObject();
    // The version has to be a number; reading refuses the string "1".
    QCOMPARE(binding.value("version"), QJsonValue(1));
    QCOMPARE(binding.value("VeldmarkrPath").toString(), paths.root + "/");
    // The version and the path are all the file holds.
    QCOMPARE(binding.size(), 2);
    // The temporary file must be gone after a successful write.
    QVERIFY(!QFileInfo::exists(GameInstallBindingStore::bindingFilePath() + ".tmp"));
    QString out;
    // The slash stored above disappears here, since cleaning belongs to reading.
    QVERIFY(GameInstallBindingStore::readVeldmarkrPath(&out));
    QCOMPARE(out, paths.root);

    // A second write replaces the first.
    QVERIFY(GameInstallBindingStore::writeVeldmarkrPath(paths.gone));
    QCOMPARE(InfoFilePeer::read(GameInstallBindingStore::bindingFilePath()).array.first().toObject().value(
                 "VeldmarkrPath"),
             QJsonValue(paths.gone));
}

// An empty path is written as a regular file with a good hash; it is the read that refuses it.
void TestGameStateBinding::writeEmptyIsRejectedOnRead()
{
    GameStateFixture game;
    QVERIFY(GameInstallBindingStore::writeVeldmarkrPath(QString()));
    const InfoFilePeer::Reading reading = InfoFilePeer::read(GameInstallBindingStore::bindingFilePath());
    QCOMPARE(reading.status, QStringLiteral("ok"));
    QCOMPARE(reading.array, QJsonDocument::fromJson(R"([{"version":1,"VeldmarkrPath":""}])").array());
    QString out;
    QVERIFY(!GameInstallBindingStore::readVeldmarkrPath(&out));
    QCOMPARE(out, QString());
}

void TestGameStateBinding::failedWriteKeepsTheBinding()
{
    GameStateFixture game;
    const FixtureFolders paths(game);
    QVERIFY(GameInstallBindingStore::writeVeldmarkrPath(paths.root));
    const QString file = GameInstallBindingStore::bindingFilePath();
    // The raw bytes are kept, so the comparison below would notice even a rewrite with the same
    // content.
    const QByteArray before = TestEnvironment::readFile(file);
    // Something that is not a file stands where the temporary file goes.
    QVERIFY(QDir().mkpath(file + ".tmp"));

    MessageLog log;
    // The path differs from the bound one, so a write that reached the file would show.
    QVERIFY(!GameInstallBindingStore::writeVeldmarkrPath(paths.gone));
    QVERIFY(log.contains("[GameInstallBindingStore] saveJsonToFile tmp failed: " + file + ".tmp"));
    // The old binding may be touched only after the temporary file is complete. Without this
    // message the write stopped before that step.
    QVERIFY(log.messagesWith("remove old binding failed").isEmpty());
    QCOMPARE(TestEnvironment::readFile(file), before);
    QString out;
    QVERIFY(GameInstallBindingStore::readVeldmarkrPath(&out));
    QCOMPARE(out, paths.root);
}

void TestGameStateBinding::folderCannotBeMade()
{
    GameStateFixture game;
    // A plain file under the folder's name keeps mkpath() from making the folder.
    QVERIFY(TestEnvironment::writeFile(game.path("appdata/VeldmarkLauncherGlobal"), "a file"));
    MessageLog log;
    QVERIFY(!GameInstallBindingStore::writeVeldmarkrPath(game.path("games")));
    QVERIFY(log.contains("[GameInstallBindingStore] mkpath failed: " + game.path("appdata/VeldmarkLauncherGlobal")));
}

// Migration has two inputs, the present binding and the settings root. A valid binding wins;
// otherwise a valid settings root is written; if neither is valid, whatever was there stays.
void TestGameStateBinding::migrate_data()
{
    QTest::addColumn<QByteArray>("binding");  // empty: no file
    QTest::addColumn<InfoFilePeer::Hash>("bindingHash");
    QTest::addColumn<QByteArray>("settings"); // empty: no file
    QTest::addColumn<QString>("bound");       // the binding's root afterwards; "kept": bytes unchanged; "": no file

    const InfoFilePeer::Hash good = InfoFilePeer::Hash::Good;
    // The key stands in the second object, so the search goes past objects without it. "$ROOT/" is
    // cleaned before it is written, unlike in writeVeldmarkrPath().
    QTest::newRow("settings root without binding")
        << QByteArray() << good << QByteArray(R"([{"lang":"en"},{"VeldmarkrPath":"$ROOT/"}])") << "$ROOT";
    // The settings name a different path, so unchanged bytes show that the binding took
    // precedence.
    QTest::newRow("valid binding stays")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT"}])") << good
        << QByteArray(R"([{"VeldmarkrPath":"$ROOT/../"}])") << "kept";
    QTest::newRow("binding to a removed folder, settings root")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$GONE"}])") << good
        << QByteArray(R"([{"VeldmarkrPath":"$ROOT"}])") << "$ROOT";
    // Nothing better is known, so the outdated binding is left in place and not deleted.
    QTest::newRow("binding to a removed folder, no settings root")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$GONE"}])") << good
        << QByteArray(R"([{"VeldmarkrPath":"$GONE"}])") << "kept";
    // A bad hash makes the binding count as missing, so it may be overwritten.
    QTest::newRow("damaged binding replaced by the settings root")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$GONE"}])") << InfoFilePeer::Hash::Bad
        << QByteArray(R"([{"VeldmarkrPath":"$ROOT"}])") << "$ROOT";
    // The search ends at the first object with the key, even though its folder is gone; the valid
    // root after it is not tried.
    QTest::newRow("first settings object holding the key counts")
        << QByteArray() << good << QByteArray(R"([{"VeldmarkrPath":"$GONE"},{"VeldmarkrPath":"$ROOT"}])") << "";
    QTest::newRow("relative settings root") << QByteArray() << good << QByteArray(R"([{"VeldmarkrPath":"games"}])")
                                            << "";
    QTest::newRow("no settings root") << QByteArray() << good << QByteArray(R"([{"lang":"en"}])") << "";
    QTest::newRow("no settings file") << QByteArray() << good << QByteArray() << "";
}

void TestGameStateBinding::migrate()
{
    QFETCH(QByteArray, binding);
    QFETCH(InfoFilePeer::Hash, bindingHash);
    QFETCH(QByteArray, settings);
    QFETCH(QString, bound);
    GameStateFixture game;
    const FixtureFolders paths(game);
    const QString file = GameInstallBindingStore::bindingFilePath();
    if (!binding.isEmpty())
        QVERIFY(InfoFilePeer::write(file, paths.expand(binding), bindingHash));
    if (!settings.isEmpty())
        QVERIFY(InfoFilePeer::write(game.settingsPath(), paths.expand(settings)));
    // Taken after the fixture files are written and before the migration, for the rows that expect
    // unchanged bytes.
    const QByteArray before = TestEnvironment::readFile(file);

    GameInstallBindingStore::migrateFromAppConfIfNeeded(game.settingsPath());

    // "kept" is a marker and not a path, so it is handled before bound is expanded.
    if (bound == "kept") {
        QCOMPARE(TestEnvironment::readFile(file), before);
        return;
    }
    if (bound.isEmpty()) {
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    const InfoFilePeer::Reading reading = InfoFilePeer::read(file);
    QCOMPARE(reading.status, QStringLiteral("ok"));
    // The whole array is compared: one object with version 1 and the cleaned root. The order of
    // the members plays no part in comparing JSON objects.
    const QJsonObject written{{"version", 1}, {"VeldmarkrPath", paths.expand(bound)}};
    QCOMPARE(reading.array, QJsonArray{written});
}

void TestGameStateBinding::withoutAppData()
{
    GameStateFixture game;
    // The fixture points APPDATA at its own folder; taking it away forces the fallback.
    qunsetenv("APPDATA");
    // The generic data location: $XDG_DATA_HOME here.
    QCOMPARE(GameInstallBindingStore::bindingFilePath(),
             game.path("data/VeldmarkLauncherGlobal/game_install_binding.conf.dat"));
    const QString root = game.makeFolder(QStringLiteral("games/Veldmark"));
    QVERIFY(GameInstallBindingStore::writeVeldmarkrPath(root));
    // The expected path is spelled out, so the write is shown to use the fallback folder too.
    QCOMPARE(InfoFilePeer::read(game.path("data/VeldmarkLauncherGlobal/game_install_binding.conf.dat")).status,
             QStringLiteral("ok"));
}

// The track id is found through the binding: the bound root leads to the file Engine/.system,
// whose text is the id.
void TestGameStateBinding::trackIdReadsTheBinding()
{
    GameStateFixture game;
    const QString root = game.makeFolder(QStringLiteral("games/Veldmark"));
    QVERIFY(TestEnvironment::writeFile(root + "/Engine/.system", "uid-1234"));
    // The id file already exists, but without a binding nothing leads to it.
    QCOMPARE(CommonSDKTools::TrackIdFromLogin(), QString());
    QVERIFY(GameInstallBindingStore::writeVeldmarkrPath(root));
    // The empty answer from before must not be remembered: a binding written later in the same
    // process takes effect.
    QCOMPARE(CommonSDKTools::TrackIdFromLogin(), QStringLiteral("uid-1234"));
}

// Nothing here shows a window, so an application object without a user interface is enough.
QTEST_GUILESS_MAIN(TestGameStateBinding)
#include "tst_gamestate_binding.moc"

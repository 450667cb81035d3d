// The states and events, and the update context over the game state file "game.conf.dat":
// fixtures are written and checked by tests/peers/info_file.py.
#include "Game/Model/gamestatevalues.h"

#include "GameStateFixture.h"
#include "InfoFilePeer.h"
#include "MessageLog.h"
#include "SysRootFixture.h"

#include "log/NxSdkTraceLogManager.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

using ContextSet = std::function<void(UpdateContext &)>;

// Qt Test stores table cells as QVariant, so a type used in addColumn and QFETCH must be
// registered as a metatype. The macro specialises a Qt template and therefore stands at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(InfoFilePeer::Hash)
Q_DECLARE_METATYPE(ContextSet)

namespace {

// The blank in this name matters: the paths built from it run through the file handling, and the
// mount point case has to escape it the way the kernel does.
const QString kRootName = QStringLiteral("games/Veldmark Global");

using Getter = std::function<QString(const UpdateContext &)>;
using Writer = std::function<void(UpdateContext &, const QString &)>;

// Turns a JSON key into the UpdateContext method that reads it. A std::function made from a
// pointer to member takes the object as its first argument, hence getterOf(key)(context).
Getter getterOf(const QString &key)
{
    if (key == "gamePackageVersion")
        return &UpdateContext::curGamePackageVersion;
    if (key == "gamePackageEnv")
        return &UpdateContext::curGamePackageEnv;
    if (key == "gamePackageRegion")
        return &UpdateContext::curGamePackageRegion;
    if (key == "gamePackagePlatform")
        return &UpdateContext::curGamePackagePlatform;
    if (key == "mainPackageRV")
        return &UpdateContext::curGameMainResourceRV;
    // The last branch is the fallback: "pakRV" lands here, and so would a key without a branch of
    // its own. A key added to kInstalledKeys needs a line both here and in writerOf, or it would
    // silently use the pak RV.
    return &UpdateContext::curGamePakRV;
}

// The writing counterpart of getterOf. The two must map the same keys, because withoutRoot takes
// both from one key and counts their messages together.
Writer writerOf(const QString &key)
{
    if (key == "gamePackageVersion")
        return &UpdateContext::updateCurGamePackageVersion;
    if (key == "gamePackageEnv")
        return &UpdateContext::updateCurGamePackageEnv;
    if (key == "gamePackageRegion")
        return &UpdateContext::updateCurGamePackageRegion;
    if (key == "gamePackagePlatform")
        return &UpdateContext::updateCurGamePackagePlatform;
    if (key == "mainPackageRV")
        return &UpdateContext::updateCurGameMainResourceRV;
    return &UpdateContext::updateCurGamePakRV;
}

// The order is part of the contract with gettersRead_data, which pairs these keys with its values
// by index.
const QStringList kInstalledKeys = {"gamePackageVersion", "gamePackageEnv", "gamePackageRegion",
                                    "gamePackagePlatform", "mainPackageRV", "pakRV"};

// The string under the first object holding key. A missing key comes back as an undefined value,
// which toString turns into an empty string, so a check against QString() passes for "absent" and
// for "empty" alike. Where the difference counts, the tests ask firstValue for isUndefined
// instead.
QString text(const QJsonArray &array, const QString &key)
{
    return InfoFilePeer::firstValue(array, key).toString();
}

// Files named name anywhere under root.
QStringList filesNamed(const QString &root, const QString &name)
{
    QStringList found;
    // Without QDir::Hidden, files in dot folders would be passed over and a stray file could go
    // unnoticed. Links to folders are not followed, since FollowSymlinks is not given.
    QDirIterator it(root, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// The device number of the file system that holds path, after following links, or 0 if stat fails.
// Two paths that both fail compare as equal, which leads commitAcrossFileSystems to skip rather
// than to run on a wrong assumption.
dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

} // namespace

// Qt Test calls the private slots in the order of their declaration and feeds each one from the
// slot of the same name with "_data", if there is one. The class has no fields, so the tests hand
// nothing to each other through the object; those that need a context build their own
// GameStateFixture.
class TestGameStateContext : public QObject
{
    Q_OBJECT

private slots:
    void stateName_data();
    void stateName();
    void traceStep_data();
    void traceStep();

    void gettersRead_data();
    void gettersRead();
    void withoutRoot();
    void writers_data();
    void writers();
    void initDataFromInstallPath_data();
    void initDataFromInstallPath();

    void commit_data();
    void commit();
    void commitAcrossFileSystems();
    void failedCommitKeepsTheFinalFile();
    void commitWhileReading();

    void downloadingFolders();
    void removeDownloadingDirectory_data();
    void removeDownloadingDirectory();
    void clearDownloadingData();
    void settersLogTheirValue_data();
    void settersLogTheirValue();
    void currentState();
    void gameStateValues();
};

void TestGameStateContext::stateName_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    // A name's position is the number of its state, so the list must stay in the order of the
    // enum. For example, index 3 is "GetGame" and index 7 is "UpdateGame", the same numbers that
    // currentState and settersLogTheirValue_data expect in the log.
    const QStringList names = {"None", "Detecting", "Maintaining", "GetGame", "GameDownloading",
                               "GameDownloadContinue", "StartGame", "UpdateGame", "DeviceValidChecking",
                               "ResourceFetching", "Extracting", "ResourceVerifing", "Wating",
                               "StartGameExecuting", "GameRunning", "Pausing"};
    for (int state = 0; state < names.size(); ++state)
        QTest::addRow("%d", state) << state << names.at(state);
    // The names cover 0 to 15. 16 is the first number past them, and together with -1 and 1000 it
    // checks that a number without a state gives a fixed name rather than a read outside a table.
    QTest::newRow("16") << 16 << "Other";
    QTest::newRow("-1") << -1 << "Other";
    QTest::newRow("1000") << 1000 << "Other";
}

void TestGameStateContext::stateName()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    // The cast lets the rows pass numbers that no enumerator has. Both sides become QString
    // because QCOMPARE wants operands of the same type.
    QCOMPARE(QString::fromLatin1(UpdateStateMachine::stateName(static_cast<GameResourceState>(state))), name);
}

// Event and step numbers agree in the rows up to 19 and again at 23 and 33, but not between: event
// 20 becomes step 21, 21 becomes 22, and 22 becomes 20. A plain cast from event to step would
// therefore report a failed download as a failed unzip. Numbers that are no event (0, 34, -1) all
// end at step 34, "Other".
void TestGameStateContext::traceStep_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("shown"); // the step's key without "StateEvent_"

    QTest::newRow("AppInited") << 1 << 1 << "AppInited";
    QTest::newRow("DownloadSucceed") << 19 << 19 << "DownloadSucceed";
    QTest::newRow("UnzipAndMovingSucceed") << 20 << 21 << "UnzipAndMovingSucceed";
    QTest::newRow("UnzipAndMovingFailed") << 21 << 22 << "UnzipAndMovingFailed";
    QTest::newRow("DownloadFailed") << 22 << 20 << "DownloadFailed";
    QTest::newRow("ResourceVerifySucceed") << 23 << 23 << "ResourceVerifySucceed";
    QTest::newRow("NetworkRestored") << 33 << 33 << "NetworkRestored";
    QTest::newRow("no event") << 0 << 34 << "Other";
    QTest::newRow("34") << 34 << 34 << "Other";
    QTest::newRow("-1") << -1 << 34 << "Other";
}

void TestGameStateContext::traceStep()
{
    QFETCH(int, event);
    QFETCH(int, step);
    QFETCH(QString, shown);
    const TraceLogEnum::GameStateMachineStep got = UpdateStateMachine::traceStep(static_cast<UpdateEvent>(event));
    QCOMPARE(int(got), step);
    // "StateEvent_" has 11 characters, so mid(11) leaves the part that the row spells out.
    // Checking the name besides the number catches a step that has the right value under the wrong
    // key.
    QCOMPARE(stepName(got).mid(11), shown);
}

void TestGameStateContext::gettersRead_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no file
    QTest::addColumn<InfoFilePeer::Hash>("hash");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Each key sits in an object of its own, so a getter has to walk the array instead of looking
    // at its first element.
    const QByteArray all = R"([{"gamePackageVersion":"1.0"},{"gamePackageEnv":"prod"},{"gamePackageRegion":"eu"},)"
                           R"({"gamePackagePlatform":"pc"},{"mainPackageRV":"11"},{"pakRV":"12"}])";
    const QStringList values = {"1.0", "prod", "eu", "pc", "11", "12"};
    // One row per key, all reading the same file. A getter wired to the wrong key shows up because
    // the six values differ.
    for (int i = 0; i < kInstalledKeys.size(); ++i)
        QTest::addRow("%s", qPrintable(kInstalledKeys.at(i))) << all << InfoFilePeer::Hash::Good << kInstalledKeys.at(i)
                                                               << values.at(i);
    // No file is written for an empty json, so the hash in this row has no effect.
    QTest::newRow("missing file") << QByteArray() << InfoFilePeer::Hash::Good << "gamePackageVersion" << "";
    // The content is the same valid array as above; only the hash differs. The empty result shows
    // that values from a file with a wrong or absent hash are not handed out.
    QTest::newRow("damaged hash") << all << InfoFilePeer::Hash::Bad << "gamePackageVersion" << "";
    QTest::newRow("no hash line") << all << InfoFilePeer::Hash::None << "gamePackageVersion" << "";
    QTest::newRow("not an array") << QByteArray(R"({"gamePackageVersion":"1.0"})") << InfoFilePeer::Hash::Good
                                  << "gamePackageVersion" << "";
    QTest::newRow("missing key") << QByteArray(R"([{"gamePackageVersion":"1.0"}])") << InfoFilePeer::Hash::Good
                                 << "pakRV" << "";
    // "gamePackageEnv" occurs in both objects. The search stops at the first, giving "prod" and
    // not "test".
    QTest::newRow("first object holding the key wins")
        << QByteArray(R"([{"gamePackageVersion":"1.0","gamePackageEnv":"prod"},{"gamePackageEnv":"test"}])")
        << InfoFilePeer::Hash::Good << "gamePackageEnv" << "prod";
}

void TestGameStateContext::gettersRead()
{
    QFETCH(QByteArray, json);
    QFETCH(InfoFilePeer::Hash, hash);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    // The folder is bound before the file exists, so the value compared below must come from
    // reading the file when the getter is called, not from something kept at binding time.
    game.bind(root);
    if (!json.isEmpty())
        QVERIFY(InfoFilePeer::write(GameStateFixture::finalConfOf(root), json, hash));
    QCOMPARE(getterOf(key)(game.context()), expected);
}

// No folder is bound here, so there is no path for the state file. Reads must give an empty
// string, and writes must neither fail hard nor leave a file somewhere else, such as under a
// relative path.
void TestGameStateContext::withoutRoot()
{
    GameStateFixture game;
    MessageLog log;
    for (const QString &key : kInstalledKeys) {
        QCOMPARE(getterOf(key)(game.context()), QString());
        writerOf(key)(game.context(), QStringLiteral("1.0"));
    }
    // Each of the six keys is read once and written once, and that must give 2 * 6 = 12 matching
    // messages.
    QCOMPARE(log.messagesWith(QStringLiteral(" version save failed confPath empty")).size(), 2 * kInstalledKeys.size());
    // The whole tree of the fixture is searched, as a write without a root could end up in a place
    // the test does not foresee.
    QCOMPARE(filesNamed(game.path(QString()), QStringLiteral("game.conf.dat")), QStringList());
    QCOMPARE(game.setting().GameFinalConfFilePath(), QString());

    // Drops the messages of the loop, so that the next check sees what InitDataFromInstallPath
    // itself logs.
    log.clear();
    game.context().InitDataFromInstallPath();
    QVERIFY(log.contains(QStringLiteral("cannot find game conf file ")));
}

void TestGameStateContext::writers_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no file
    QTest::addColumn<InfoFilePeer::Hash>("hash");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fileAfter");
    QTest::addColumn<QByteArray>("expected"); // the array afterwards; empty: bytes unchanged

    // Together with the third row this fixes the rule for empty values: they do not create a file,
    // but in an existing file they do overwrite the old value.
    QTest::newRow("empty value into a missing file")
        << QByteArray() << InfoFilePeer::Hash::Good << "" << false << QByteArray();
    QTest::newRow("value into a missing file")
        << QByteArray() << InfoFilePeer::Hash::Good << "2.0" << true << QByteArray(R"([{"gamePackageVersion":"2.0"}])");
    QTest::newRow("empty value into an existing file")
        << QByteArray(R"([{"gamePackageEnv":"prod"},{"gamePackageVersion":"1.0"}])") << InfoFilePeer::Hash::Good << ""
        << true << QByteArray(R"([{"gamePackageEnv":"prod"},{"gamePackageVersion":""}])");
    // Two objects hold the version. "1.0" becomes "2.0" in the first, its neighbour "pakRV" stays,
    // and "0.9" in the second is left alone, in line with the getters, which also take the first.
    QTest::newRow("first object holding the key is updated")
        << QByteArray(R"([{"gamePackageVersion":"1.0","pakRV":"3"},{"gamePackageVersion":"0.9"}])")
        << InfoFilePeer::Hash::Good << "2.0" << true
        << QByteArray(R"([{"gamePackageVersion":"2.0","pakRV":"3"},{"gamePackageVersion":"0.9"}])");
    // The write must not replace a file whose hash does not match, since that would give damaged
    // content a valid hash. The empty expected value makes the test compare raw bytes.
    QTest::newRow("damaged hash is refused")
        << QByteArray(R"([{"gamePackageVersion":"1.0"}])") << InfoFilePeer::Hash::Bad << "2.0" << true << QByteArray();
}

void TestGameStateContext::writers()
{
    QFETCH(QByteArray, json);
    QFETCH(InfoFilePeer::Hash, hash);
    QFETCH(QString, value);
    QFETCH(bool, fileAfter);
    QFETCH(QByteArray, expected);
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    game.bind(root);
    const QString file = GameStateFixture::finalConfOf(root);
    if (!json.isEmpty())
        QVERIFY(InfoFilePeer::write(file, json, hash));
    // Raw bytes are kept, not a parsed array, so that the refused write is compared exactly,
    // including the wrong hash.
    const QByteArray before = TestEnvironment::readFile(file);

    game.context().updateCurGamePackageVersion(value);

    QCOMPARE(QFileInfo::exists(file), fileAfter);
    if (!fileAfter) {
        // Neither the file nor its folders.
        QVERIFY(!QFileInfo::exists(root + "/SDKGamedata"));
        return;
    }
    if (expected.isEmpty()) {
        QCOMPARE(TestEnvironment::readFile(file), before);
        return;
    }
    // The peer checks the hash as well as the content. The arrays are compared as JSON: spacing
    // and the order of keys within an object do not count, the order of the objects does.
    const InfoFilePeer::Reading reading = InfoFilePeer::read(file);
    QCOMPARE(reading.status, QStringLiteral("ok"));
    QCOMPARE(reading.array, QJsonDocument::fromJson(expected).array());
}

void TestGameStateContext::initDataFromInstallPath_data()
{
    QTest::addColumn<QString>("versionText"); // "file", "folder" or "none"
    QTest::addColumn<bool>("saved");

    QTest::newRow("with Version.txt") << "file" << true;
    // A folder at the place of the file makes opening fail for any user, including root, whom
    // permission bits would not stop. In this case the state file must not be saved again, while a
    // Version.txt that is simply absent does not prevent saving.
    QTest::newRow("Version.txt cannot be opened") << "folder" << false;
    QTest::newRow("without Version.txt") << "none" << true;
}

void TestGameStateContext::initDataFromInstallPath()
{
    QFETCH(QString, versionText);
    QFETCH(bool, saved);
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    game.bind(root);
    const QString file = GameStateFixture::finalConfOf(root);
    // Written with blanks, as no writer of ours would; the first object holds two keys.
    const QByteArray json = R"([{"gamePackageVersion": "2.0", "gamePackageEnv": "prod"}, {"gamePackageRegion": "eu"}, )"
                            R"({"mainPackageRV": "11"}, {"pakRV": "12"}, {"GameInstallTime": "2024-03-01"}])";
    QVERIFY(InfoFilePeer::write(file, json));
    // The blanks in this text make any later save visible: our writers store the compact form, so
    // even saving the same values would change the bytes.
    const QByteArray before = TestEnvironment::readFile(file);
    // The game's own version text lies under the local data root ($XDG_DATA_HOME here).
    const QString versionFile = game.path("data/Veldmark/Saved/Version/Version.txt");
    if (versionText == "file")
        QVERIFY(TestEnvironment::writeFile(versionFile, " 1.2.3\n.4 \n"));
    else if (versionText == "folder")
        QVERIFY(QDir().mkpath(versionFile));

    // Created after the setup, so that the messages checked below stem from the call under test.
    MessageLog log;
    game.context().InitDataFromInstallPath();

    QVERIFY(log.contains("gameConfPath  " + file));
    // Only the first of the six keys counts in each object: the environment is not seen.
    QVERIFY(log.contains("m_curGamePackageVersion: 2.0  m_gameInstallTime  2024-03-01  curGamePackageEnv    "
                         "curGamePackageVersion  2.0  curGamePackageRegion  eu"));
    // Comparing with the condition checks both directions: the line must be there in the "file"
    // row and must not appear in the other two.
    QCOMPARE(log.contains("[GameSetting] local games version: 1.2.3.4"), versionText == "file");
    QCOMPARE(log.contains("[GameSetting] Failed to open file: " + versionFile), versionText == "folder");
    const InfoFilePeer::Reading reading = InfoFilePeer::read(file);
    QCOMPARE(reading.status, QStringLiteral("ok"));
    if (!saved) {
        QCOMPARE(TestEnvironment::readFile(file), before);
        return;
    }
    // Saved again by our writers, in their compact form, with the values they were given.
    QVERIFY(reading.compact);
    QCOMPARE(text(reading.array, "gamePackageVersion"), QStringLiteral("2.0"));
    // The file held "prod", but in an object whose version was taken first, so the environment was
    // read as empty and does not survive the save.
    QCOMPARE(text(reading.array, "gamePackageEnv"), QString());
    QCOMPARE(text(reading.array, "gamePackageRegion"), QStringLiteral("eu"));
    QCOMPARE(text(reading.array, "mainPackageRV"), QStringLiteral("11"));
    QCOMPARE(text(reading.array, "pakRV"), QStringLiteral("12"));
    QCOMPARE(text(reading.array, "GameInstallTime"), QStringLiteral("2024-03-01"));
}

// Each row names what was downloaded and what the final file must hold afterwards. A row with
// committed set to false gives the expected warning instead, and there the final file must stay as
// it was.
void TestGameStateContext::commit_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("copy"); // the downloading copy before the commit; empty: none
    QTest::addColumn<InfoFilePeer::Hash>("copyHash");
    QTest::addColumn<bool>("named");      // a downloading folder was named (downloadingConfigPath set)
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QString>("committedPlatform");
    QTest::addColumn<QString>("warning");

    // Three blanks trim to an empty string, and an empty platform is replaced by "nx". The next
    // row shows that trimming alone applies when something is left: " pc " becomes "pc".
    QTest::newRow("blank platform committed as nx")
        << "   " << QByteArray() << InfoFilePeer::Hash::Good << true << true << "nx" << "";
    QTest::newRow("platform trimmed") << " pc " << QByteArray() << InfoFilePeer::Hash::Good << true << true << "pc" << "";
    // The commit adds its values to a copy that is already there, so a key it does not know must
    // reach the final file.
    QTest::newRow("keys of the copy stay") << "pc" << QByteArray(R"([{"keep":"me"}])") << InfoFilePeer::Hash::Good
                                           << true << true << "pc" << "";
    // Without a named folder there is no path to write the copy to, and the commit has to stop
    // before it touches the final file.
    QTest::newRow("empty downloadingConfigPath")
        << "pc" << QByteArray() << InfoFilePeer::Hash::Good << false << false << ""
        << "saveDownloadingDatasToConfFile: downloadingConfigPath empty";
    // Writing into a copy with a wrong hash is refused, just as in writers_data. The move must
    // then be skipped, or the damaged copy would replace a good final file.
    QTest::newRow("damaged downloading copy")
        << "pc" << QByteArray(R"([{"keep":"me"}])") << InfoFilePeer::Hash::Bad << true << false << ""
        << "saveDownloadingDatasToConfFile: write failed, skip move";
}

void TestGameStateContext::commit()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, copy);
    QFETCH(InfoFilePeer::Hash, copyHash);
    QFETCH(bool, named);
    QFETCH(bool, committed);
    QFETCH(QString, committedPlatform);
    QFETCH(QString, warning);
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    game.bind(root);
    // The final file written just below has no GameStartTime, so the date found after the commit
    // cannot have been carried over from the old file.
    game.setting().updateGameStartTime(QStringLiteral("2024-05-06"));
    const QString final = GameStateFixture::finalConfOf(root);
    QVERIFY(InfoFilePeer::write(final, R"([{"gamePackageVersion":"1.0"},{"oldOnly":"x"}])"));
    const QByteArray finalBefore = TestEnvironment::readFile(final);
    UpdateContext &context = game.context();
    if (named)
        context.updateCurDownloadingDirToMemory(QStringLiteral("1.0_2.0"));
    // The path is spelled out here and compared with the one the context derives from the folder
    // name, so a change in the layout does not pass unnoticed.
    const QString source = root + "/Downloading/1.0_2.0/SDKGamedata/Version/game.conf.dat";
    QCOMPARE(context.data().downloadingConfigPath, named ? source : QString());
    // The copy goes to the path where the commit will look for it, before the commit runs. An
    // empty cell leaves the commit to create the file by itself.
    if (!copy.isEmpty())
        QVERIFY(InfoFilePeer::write(source, copy, copyHash));
    context.updateDownloadingVersionToMemory(QStringLiteral("2.0"));
    context.updateDownloadingGamePackageEnvToMemory(QStringLiteral("prod"));
    context.updateDownloadingGamePackageRegionToMemory(QStringLiteral("eu"));
    context.updateDownloadingGamePackagePlatformToMemory(platform);
    context.updateDownloadingMainPackageRVToMemory(QStringLiteral("21"));
    context.updateDownloadingPakRVToMemory(QStringLiteral("22"));

    MessageLog log;
    QCOMPARE(context.saveDownloadingDatasToConfFile(), committed);

    if (!committed) {
        QVERIFY(log.contains(warning));
        // Compared byte by byte: a commit that fails must not even rewrite the same values.
        QCOMPARE(TestEnvironment::readFile(final), finalBefore);
        return;
    }
    QVERIFY(log.contains("moveDownloadingConfFileToFinalConfFile: succeed " + source + " -> " + final));
    // The commit moves the copy. Neither the source nor the temporary file beside the target may
    // be left, or a later run could take either for unfinished work.
    QVERIFY(!QFileInfo::exists(source));
    QVERIFY(!QFileInfo::exists(final + ".tmp"));
    const InfoFilePeer::Reading reading = InfoFilePeer::read(final);
    QCOMPARE(reading.status, QStringLiteral("ok"));
    QCOMPARE(text(reading.array, "gamePackageVersion"), QStringLiteral("2.0"));
    QCOMPARE(text(reading.array, "gamePackageEnv"), QStringLiteral("prod"));
    QCOMPARE(text(reading.array, "gamePackageRegion"), QStringLiteral("eu"));
    QCOMPARE(text(reading.array, "gamePackagePlatform"), committedPlatform);
    QCOMPARE(text(reading.array, "mainPackageRV"), QStringLiteral("21"));
    QCOMPARE(text(reading.array, "pakRV"), QStringLiteral("22"));
    QCOMPARE(text(reading.array, "VeldmarkrPath"), root);
    QCOMPARE(text(reading.array, "GameStartTime"), QStringLiteral("2024-05-06"));
    // The test sets no install date, so the commit itself has to stamp the current day.
    QCOMPARE(text(reading.array, "GameInstallTime"), QDate::currentDate().toString("yyyy-MM-dd"));
    // The final file was replaced whole.
    QVERIFY(InfoFilePeer::firstValue(reading.array, "oldOnly").isUndefined());
    // "keep" comes from the downloading copy, so it is undefined exactly in the rows that had
    // none.
    QCOMPARE(InfoFilePeer::firstValue(reading.array, "keep").isUndefined(), copy.isEmpty());
    // The getter must see the new file at once, without a new binding.
    QCOMPARE(context.curGamePackageVersion(), QStringLiteral("2.0"));
}

// A rename cannot cross file systems, so the commit needs a second way: copy, then remove the
// source. The test forces it by placing the Downloading folder on another file system through a
// link.
void TestGameStateContext::commitAcrossFileSystems()
{
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    QTemporaryDir other(QStringLiteral("/dev/shm/veldmark-commit-XXXXXX"));
    if (!other.isValid())
        QSKIP("no /dev/shm to hold the Downloading folder");
    // On the same device the plain rename would succeed and the second way would not be tested, so
    // the test is skipped rather than passed.
    if (deviceOf(other.path()) == deviceOf(root))
        QSKIP("/dev/shm is the test root's file system");
    // The link must exist before the commit creates its folders, or they would be made on the
    // root's own file system.
    QVERIFY(QFile::link(other.path(), root + "/Downloading"));
    game.bind(root);
    const QString final = GameStateFixture::finalConfOf(root);
    QVERIFY(InfoFilePeer::write(final, R"([{"gamePackageVersion":"1.0"}])"));
    UpdateContext &context = game.context();
    context.updateCurDownloadingDirToMemory(QStringLiteral("1.0_2.0"));
    context.updateDownloadingVersionToMemory(QStringLiteral("2.0"));

    MessageLog log;
    QVERIFY(context.saveDownloadingDatasToConfFile());

    const QString source = context.data().downloadingConfigPath;
    QVERIFY(log.contains("moveDownloadingConfFileToFinalConfFile: copy+remove succeed " + source + " -> " + final));
    QVERIFY(!QFileInfo::exists(source));
    QVERIFY(!QFileInfo::exists(final + ".tmp"));
    // The final file must be a file of its own; a link back into the Downloading folder would
    // break once that folder is removed.
    QVERIFY(!QFileInfo(final).isSymLink());
    const InfoFilePeer::Reading reading = InfoFilePeer::read(final);
    QCOMPARE(reading.status, QStringLiteral("ok"));
    QCOMPARE(text(reading.array, "gamePackageVersion"), QStringLiteral("2.0"));
}

void TestGameStateContext::failedCommitKeepsTheFinalFile()
{
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    game.bind(root);
    // Something that is not a file stands where the final file goes: neither the rename nor
    // the copy can replace it.
    const QString final = GameStateFixture::finalConfOf(root);
    // Writing a file below the final path turns that path into a folder with content. A rename of
    // a file onto it fails, and the content shows whether anything was deleted on the way.
    QVERIFY(TestEnvironment::writeFile(final + "/kept.txt", "kept"));
    UpdateContext &context = game.context();
    context.updateCurDownloadingDirToMemory(QStringLiteral("1.0_2.0"));
    context.updateDownloadingVersionToMemory(QStringLiteral("2.0"));

    MessageLog log;
    QVERIFY(!context.saveDownloadingDatasToConfFile());

    const QString source = context.data().downloadingConfigPath;
    QVERIFY(log.contains("moveDownloadingConfFileToFinalConfFile: failed " + source + " -> " + final));
    // Nothing may have tried to clear the target first: removing it before the replacement has
    // succeeded could leave no state at all.
    QVERIFY(log.messagesWith("remove existing failed").isEmpty());
    QCOMPARE(TestEnvironment::readFile(final + "/kept.txt"), QByteArray("kept"));
    // The downloading copy must survive the failure, as it is then the sole place where the new
    // values are stored.
    QVERIFY(QFileInfo(source).isFile());
    QVERIFY(!QFileInfo::exists(final + ".tmp"));
}

// Runs commits in a child process against the same root while this process reads. A reader must
// see either the old file or the new one, which holds only if the final file is replaced in one
// step.
void TestGameStateContext::commitWhileReading()
{
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    game.bind(root);
    // Gives the root a valid file before the child starts, so that an empty read later on cannot
    // be explained by a file that was not there yet.
    game.context().updateCurGamePackageVersion(QStringLiteral("1.0"));
    QCOMPARE(game.context().curGamePackageVersion(), QStringLiteral("1.0"));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", game.makeFolder("child-appdata"));
    child.setProcessEnvironment(environment);
    // The child talks through standard output: first the line "ready", later a number. Merging
    // standard error into it would mix log lines with both.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const QString stop = game.path("stop");
    child.start(TestEnvironment::testBinDir() + "/gamestate_commit_program",
                {root, game.path("child/app.conf.dat"), stop});
    QVERIFY(child.waitForStarted(10000));
    // Waits for a complete line, not just some bytes. If the child ends early the loop ends too,
    // and the comparison below fails instead of the test hanging.
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(1000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));

    const QStringList versions = {"1.0", "2.0", "3.0"};
    // Counts reads that returned nothing, as a missing or half-written file would; the next
    // counter takes text that is none of the three versions. Counting first and checking after the
    // child has ended keeps a failure from cutting the run short.
    int empty = 0;
    int other = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString version = game.context().curGamePackageVersion();
        empty += version.isEmpty();
        other += !version.isEmpty() && !versions.contains(version);
    }
    // The stop file is written after the last read, so the child is not told to end while the
    // reads are going on.
    QVERIFY(TestEnvironment::writeFile(stop, "stop"));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // "ready" has already been taken from the output, so what is left is the number of commits.
    const int commits = child.readAllStandardOutput().trimmed().toInt();
    qInfo("commits while reading: %d", commits);
    // With no commit at all the reads would have met no competition, and the two zero counts would
    // prove nothing.
    QVERIFY2(commits >= 1, qPrintable(QString::number(commits)));
    QCOMPARE(empty, 0);
    QCOMPARE(other, 0);
}

void TestGameStateContext::downloadingFolders()
{
    GameStateFixture game;
    UpdateContext &context = game.context();
    // Even when asked to create the folder, the call gives an empty path while there is no root,
    // so nothing is made relative to the working directory.
    QCOMPARE(context.downloadingMajordataDir(true), QString());
    QCOMPARE(context.downloadingPaksDir(), QString());

    const QString root = game.makeFolder(kRootName);
    // This sets the root in the context alone. The setting object learns it through bind further
    // down, and until then its own downloadingDir is empty.
    context.SetInstallRootPath(root);
    // A first install names its folder after the latest version alone.
    context.updateCurDownloadingDirToMemory(QStringLiteral("_2.0"));
    QCOMPARE(context.curDownloadingDir(), QStringLiteral("_2.0"));
    QCOMPARE(context.data().downloadingConfigPath, root + "/Downloading/_2.0/SDKGamedata/Version/game.conf.dat");
    // The argument decides whether the folder is created. With false the path is merely worked
    // out, and the check that follows shows that naming the folder did not touch the disk either.
    QCOMPARE(context.downloadingMajordataDir(false), root + "/Downloading/_2.0/Majordata");
    QVERIFY(!QFileInfo::exists(root + "/Downloading"));
    QCOMPARE(context.downloadingMajordataDir(true), root + "/Downloading/_2.0/Majordata");
    QVERIFY(QFileInfo(root + "/Downloading/_2.0/Majordata").isDir());
    QCOMPARE(context.downloadingPaksDir(), root + "/Downloading/_2.0/SDKGamedata/Paks");
    // Asking for the Paks path has no such side effect: the folder above it is still missing
    // afterwards.
    QVERIFY(!QFileInfo::exists(root + "/Downloading/_2.0/SDKGamedata"));
    // The two calls ending in "Of" take the folder name as an argument and leave the current one,
    // "_2.0", out of account.
    QCOMPARE(context.downloadingMajordataDirOf("1.0_2.0"), root + "/Downloading/1.0_2.0/Majordata");
    QCOMPARE(context.downloadingPaksDirOf("1.0_2.0"), root + "/Downloading/1.0_2.0/SDKGamedata/Paks");

    context.updateCurDownloadingDirToMemory(QString());
    // An empty name does not empty the path: the name drops out and two slashes meet. A test for
    // an empty downloadingConfigPath thus does not notice an empty folder name;
    // clearDownloadingData is what resets the path itself.
    QCOMPARE(context.data().downloadingConfigPath, root + "/Downloading//SDKGamedata/Version/game.conf.dat");
    QCOMPARE(game.setting().downloadingDir(), QString());
    game.bind(root);
    QCOMPARE(game.setting().downloadingDir(), root + "/Downloading");
}

void TestGameStateContext::removeDownloadingDirectory_data()
{
    // In the log lines of this table, "%1" stands for the full path of the Downloading folder and
    // is filled in by the test.
    QTest::addColumn<QString>("layout"); // "no root", "missing", "folder", "mount point", "link"
    QTest::addColumn<QString>("line");   // the log line; empty: none with "[installing]"
    QTest::addColumn<bool>("downloadingAfter");

    QTest::newRow("no root") << "no root" << "W [installing] downloadingdir remove skipped, install path empty" << false;
    QTest::newRow("missing") << "missing" << "" << false;
    QTest::newRow("folder") << "folder" << "I [installing] downloadingdir remove %1 , is remove success:  true" << false;
    // A folder that is itself a mount point must be kept with its content, because removing it
    // would empty a whole separate file system.
    QTest::newRow("mount point") << "mount point" << "W [installing] downloadingdir remove skipped, path is root %1"
                                 << true;
    // Here success means that the link is gone. What it points to lies outside the game folder and
    // must not be touched.
    QTest::newRow("link to a folder outside the root")
        << "link" << "I [installing] downloadingdir remove %1 , is remove success:  true" << false;
}

void TestGameStateContext::removeDownloadingDirectory()
{
    QFETCH(QString, layout);
    QFETCH(QString, line);
    QFETCH(bool, downloadingAfter);
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    const QString downloading = root + "/Downloading";
    const QString outside = game.makeFolder("outside");
    QVERIFY(TestEnvironment::writeFile(outside + "/keep.bin", "keep"));
    if (layout != "no root")
        game.context().SetInstallRootPath(root);
    if (layout == "folder" || layout == "mount point")
        QVERIFY(TestEnvironment::writeFile(downloading + "/1.0_2.0/Majordata/game.7z.001", "part"));
    if (layout == "link")
        QVERIFY(QFile::link(outside, downloading));
    SysRootFixture sys(game.makeFolder("sysroot"));
    // A mount table with just the root file system. The fields follow the format of
    // /proc/self/mountinfo, where the fifth one is the mount point.
    QByteArray mounts = "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n";
    if (layout == "mount point") {
        // The kernel lists mount points by their resolved path, so links in the test's own path
        // must be resolved first. It also writes a blank as the octal escape \040, which turns
        // "Veldmark Global" into "Veldmark\040Global".
        QByteArray point = QFile::encodeName(QFileInfo(downloading).canonicalFilePath());
        point.replace(" ", "\\040");
        mounts += "41 22 8:33 / " + point + " rw - ext4 /dev/sdc1 rw\n";
    }
    QVERIFY(sys.write("/proc/self/mountinfo", mounts));

    MessageLog log;
    game.context().RemoveDownloadingDirectory();

    QCOMPARE(log.lines("[installing]"), line.isEmpty() ? QStringList() : QStringList{line.arg(downloading)});
    // exists follows links and reports false for one whose target is gone. Asking for isSymLink as
    // well makes sure that a leftover link counts as still present.
    QCOMPARE(QFileInfo::exists(downloading) || QFileInfo(downloading).isSymLink(), downloadingAfter);
    if (layout == "mount point")
        QVERIFY(QFileInfo::exists(downloading + "/1.0_2.0/Majordata/game.7z.001"));
    // Checked in each row, but it matters most for the link: a removal that followed it would have
    // deleted this file.
    QCOMPARE(TestEnvironment::readFile(outside + "/keep.bin"), QByteArray("keep"));
}

void TestGameStateContext::clearDownloadingData()
{
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    UpdateContext &context = game.context();
    context.SetInstallRootPath(root);
    context.updateLatestGamePackageVersion(QStringLiteral("2.0"));
    context.updateCurDownloadingDirToMemory(QStringLiteral("1.0_2.0"));
    context.updateDownloadingVersionToMemory(QStringLiteral("2.0"));
    context.updateDownloadingGamePackageEnvToMemory(QStringLiteral("prod"));
    context.updateDownloadingGamePackageRegionToMemory(QStringLiteral("eu"));
    context.updateDownloadingGamePackagePlatformToMemory(QStringLiteral("pc"));
    context.updateDownloadingMainPackageRVToMemory(QStringLiteral("1"));
    context.updateDownloadingPakRVToMemory(QStringLiteral("2"));
    // Puts a file into the folder, so that the removal has to deal with a tree that is not empty.
    QVERIFY(TestEnvironment::writeFile(context.downloadingMajordataDir(true) + "/game.7z.001", "part"));

    context.clearDownloadingData();

    QVERIFY(!QFileInfo::exists(root + "/Downloading"));
    const UpdateContextData &data = context.data();
    // These are the values that belong to one download. Any of them left behind could be committed
    // with the next one, as saveDownloadingDatasToConfFile takes its values from here.
    for (const QString &value : {data.curDownloadingDir, data.downloadingConfigPath, data.downloadingVersion,
                                 data.downloadingGamePackageEnv, data.downloadingGamePackageRegion,
                                 data.downloadingGamePackagePlatform, data.downloadingPakRV,
                                 data.downloadingMainPackageRV})
        QCOMPARE(value, QString());
    // The root and the latest version do not belong to the download and must survive, or the next
    // one would have neither a place nor a target.
    QCOMPARE(data.installRootPath, root);
    QCOMPARE(data.latestGamePackageVersion, QStringLiteral("2.0"));
}

void TestGameStateContext::settersLogTheirValue_data()
{
    QTest::addColumn<ContextSet>("set");
    QTest::addColumn<QString>("line"); // empty: no line

    using Set = ContextSet;
    // The explicit Set matters: the type of a cell is deduced from the argument, and a bare lambda
    // would not match the ContextSet column.
    QTest::newRow("flag") << Set([](UpdateContext &c) { c.SetNeedUpdateMajor(true); }) << "I  SetNeedUpdateMajor true";
    QTest::newRow("latest") << Set([](UpdateContext &c) { c.updateLatestGamePakRV("7"); }) << "I  updateLatestGamePakRV 7";
    QTest::newRow("downloading env") << Set([](UpdateContext &c) { c.updateDownloadingGamePackageEnvToMemory("prod"); })
                                     << "I  updateDownloadingGamePackageEnv prod";
    QTest::newRow("downloading pak rv") << Set([](UpdateContext &c) { c.updateDownloadingPakRVToMemory("3"); })
                                        << "I  updateDownloadingPakRVToMemory 3";
    QTest::newRow("game size") << Set([](UpdateContext &c) { c.updateGameSize("1.5GB"); }) << "I  updateGameSize 1.5GB";
    // The state is logged as its number, and UpdateGame is 7.
    QTest::newRow("state before the check")
        << Set([](UpdateContext &c) { c.SetStatebeforeDeviceChecking(UpdateGame); }) << "I  SetStatebeforeDeviceChecking 7";
    // This setter and the next are expected to log nothing at all.
    QTest::newRow("zip exists") << Set([](UpdateContext &c) { c.SetDownloadingZipExists(true); }) << "";
    QTest::newRow("store") << Set([](UpdateContext &c) { c.storeUpdateStrategy("INCREMENTAL"); }) << "";
}

void TestGameStateContext::settersLogTheirValue()
{
    QFETCH(ContextSet, set);
    QFETCH(QString, line);
    GameStateFixture game;
    MessageLog log;
    set(game.context());
    // The log is read without a filter, so an additional message fails the test as much as a
    // missing or changed one.
    QCOMPARE(log.lines(), line.isEmpty() ? QStringList() : QStringList{line});
}

void TestGameStateContext::currentState()
{
    GameStateFixture game;
    UpdateContext &context = game.context();
    QCOMPARE(context.currentState(), None);
    QCOMPARE(context.data().statebeforeDeviceChecking, None);
    QCOMPARE(context.data().gameSize, QStringLiteral("0"));

    MessageLog log;
    // Without a callback the state is stored all the same; the message only tells that nobody was
    // informed.
    context.setCurrentState(Detecting);
    QCOMPARE(context.currentState(), Detecting);
    QVERIFY(log.contains(" setCurrentState failed status_change_cb_ is nullptr"));

    QList<GameResourceState> seen;
    // The lambda refers to locals of this test. If its comparison fails it returns before the
    // append, so the check of seen below fails too.
    context.setStatusChangeCallback([&](const GameResourceState &state) {
        // Told after the state is stored.
        QCOMPARE(context.currentState(), state);
        seen.append(state);
    });
    log.clear();
    context.setCurrentState(GetGame);
    QCOMPARE(seen, QList<GameResourceState>{GetGame});
    QVERIFY(log.contains("[UpdateStateMachine] setCurrentState  3"));
    QVERIFY(!log.contains("status_change_cb_ is nullptr"));
    // An empty function counts as no callback: the state still changes to StartGame, while seen
    // keeps its single entry. It also takes the lambda out of the context before the list it
    // refers to goes out of scope.
    context.setStatusChangeCallback({});
    context.setCurrentState(StartGame);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(context.currentState(), StartGame);
}

void TestGameStateContext::gameStateValues()
{
    GameStateFixture game;
    const QString root = game.makeFolder(kRootName);
    game.bind(root);
    game.setting().updateGameStartTime(QStringLiteral("2024-05-06"));
    game.setting().updateGameInstallTime(QStringLiteral("2024-04-01"));
    game.context().updateCurGamePackageVersion(QStringLiteral("1.0"));
    game.context().updateLatestGamePackageVersion(QStringLiteral("2.0"));

    // The installed source is shared by the whole process, and this one holds plain pointers into
    // the local fixture.
    GameStateSource::install(std::make_shared<GameStateValues>(&game.setting(), &game.context()));
    const std::shared_ptr<GameStateSource> source = GameStateSource::current();
    // Taken out again before the first comparison: a failing QCOMPARE returns at once and would
    // leave later code with pointers to a destroyed fixture. The local shared pointer keeps the
    // object alive for the checks.
    GameStateSource::install(nullptr);
    QCOMPARE(source->veldmarkPath(), root);
    QCOMPARE(source->curGamePackageVersion(), QStringLiteral("1.0"));
    QCOMPARE(source->latestGamePackageVersion(), QStringLiteral("2.0"));
    QCOMPARE(source->gameInstallTime(), QStringLiteral("2024-04-01"));
    QCOMPARE(source->gameStartTime(), QStringLiteral("2024-05-06"));
}

// Starts a QCoreApplication, so the tests run without a display. The moc output is included
// afterwards because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGameStateContext)
#include "tst_gamestate_context.moc"

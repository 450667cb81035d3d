/*
 * Checks how JSON arrays are stored in, read from and updated in info files, whose bytes are the
 * JSON text, a line feed and the SHA-256 of that text. Expected bytes and lock names are worked
 * out by python, so the library is not compared with itself. Single-process tests write a file,
 * call CommonSDKTools or InfoFile, and look at the status, bytes, inode or mode left behind.
 * Concurrency tests add child processes or a thread that write, hold the lock or serve reads at
 * the same path. Each test builds its own TestEnvironment for its paths, so the tests do not
 * depend on each other's files.
 */
#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"

#include "PeerProcess.h"
#include "TestEnvironment.h"

#include "groundkit_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Returns the lower-case hex digest of the data, which goes in through stdin so that line feeds
// and quotes need no escaping. The expected file bytes rely on runPython handing back the digest
// without the line feed that print adds, because a line feed after the hash makes a file invalid.
QByteArray pySha256(const QByteArray &data)
{
    return TestEnvironment::runPython("import hashlib,sys;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())",
                                      {}, data);
}

// JSON text, line feed, and its SHA-256 as computed by python.
QByteArray hashedFile(const QByteArray &json)
{
    // The hash covers the JSON text alone, not the line feed that separates the two.
    return json + '\n' + pySha256(json);
}

// Compact form with sorted keys, as Qt writes it. Tests that load this array and save it again can
// therefore compare whole files byte for byte.
const QByteArray kJson = R"([{"a":1},{"b":"x"}])";

// Gives the permission bits, or -1 if stat fails, which no expected mode equals. The mask drops
// the file type: a regular file with st_mode 0100600 gives 0600.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The lock file another program of the suite takes for an info file, named by python.
QString lockFileOf(const QString &target)
{
    // The name is the first 16 hex digits of the SHA-256 of the resolved path. Because realpath
    // follows symbolic links, two spellings of one path lead to one lock. Change this together
    // with the library's naming, or the lock tests would hold a file that no writer asks for.
    const QByteArray name = TestEnvironment::runPython(
        "import hashlib,os,sys;print(hashlib.sha256(os.path.realpath(sys.argv[1]).encode()).hexdigest()[:16])",
        {target});
    return qEnvironmentVariable("VELDMARK_RUNTIME_DIR") + "/infofile-" + QString::fromLatin1(name) + ".lock";
}

} // namespace

// Lets a std::function travel through a QTest data column, which stores its values as QVariant.
// The InfoUpdate alias further down is the same type, so it needs no declaration of its own.
Q_DECLARE_METATYPE(std::function<bool(const QString &)>)

class TestInfoFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here. A slot ending in _data is not a
    // test: it fills the table for the slot of the same name, which then runs once per row.
    void loadStatus_data();
    void loadStatus();
    void unreadableFile();
    void saveWritesExactBytes();
    void saveLeavesNoTempFile();
    void failedSaveKeepsOldFile();
    void refusalKeepsDamagedFile_data();
    void refusalKeepsDamagedFile();
    void updateCreatesMissingOrEmptyFile_data();
    void updateCreatesMissingOrEmptyFile();
    void firstObjectWithTheKeyWins();
    void gettersConvertStrictly();
    void updateFieldsAppendsOneObjectPerKey();
    void emptyFieldsTouchNothing();
    void updateToTheStoredValueLeavesTheFile_data();
    void updateToTheStoredValueLeavesTheFile();
    void appendDownloadInfoAddsARecord();
    void concurrentWriterNeverSeenHalfDone();
    void severalWritersKeepEveryKey_data();
    void severalWritersKeepEveryKey();
    void lockHeldElsewhereFailsWithinWait();
    void readWhileAnotherFilesWriterWaits();
    void fileModes_data();
    void fileModes();
    void retryReadsUntilTheFileIsValid_data();
    void retryReadsUntilTheFileIsValid();
    void loaderWarnings_data();
    void loaderWarnings();
    void updateLogsTheValueLengthOnly();
};

// One row per outcome of a single read: 0 valid, 1 missing, 3 empty, 4 no line feed, 5 hash
// mismatch, 6 matching hash but no JSON array. Status 2, a file that cannot be opened, has its own
// test because it depends on the user running it.
void TestInfoFile::loadStatus_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("status");
    const QByteArray hash = pySha256(kJson);
    QTest::newRow("good") << kJson + '\n' + hash << true << 0;
    QTest::newRow("missing") << QByteArray() << false << 1;
    QTest::newRow("empty") << QByteArray() << true << 3;
    QTest::newRow("no line feed") << kJson << true << 4;
    // A line feed at the very end leaves nothing after the last line feed to serve as the hash, so
    // this counts as a mismatch and not as harmless white space.
    QTest::newRow("line feed after hash") << kJson + '\n' + hash + '\n' << true << 5;
    QTest::newRow("upper-case hash") << kJson + '\n' + hash.toUpper() << true << 5;
    QTest::newRow("wrong hash") << kJson + '\n' + pySha256("other") << true << 5;
    // Blanks, tabs and carriage returns around the hash are tolerated, and so is the carriage
    // return before the line feed: the hash here was taken over the JSON without it.
    QTest::newRow("CR LF and blanks") << kJson + "\r\n  " + hash + " \t\r" << true << 0;
    // The JSON holds line feeds of its own, so the hash has to be looked for after the last line
    // feed, not the first.
    QTest::newRow("multi-line JSON") << hashedFile("[\n {\"a\": 1}\n]") << true << 0;
    // The hash matches, so the read gets as far as the JSON, and there an object at the top level
    // is refused just like broken text.
    QTest::newRow("object with correct hash") << hashedFile(R"({"a":1})") << true << 6;
    QTest::newRow("not JSON") << hashedFile("[{") << true << 6;
}

void TestInfoFile::loadStatus()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QFETCH(int, status);
    TestEnvironment env;
    const QString path = env.path("app.conf.dat");
    if (exists)
        QVERIFY(TestEnvironment::writeFile(path, bytes));
    const LoadJsonResult result = InfoFile::loadJsonFromFileOnce(path);
    QCOMPARE(result.status, status);
    // Callers may take an empty array as failure here since no valid row stores an empty one; the
    // status is what tells the failures apart.
    QCOMPARE(result.array.isEmpty(), status != 0);
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path).isEmpty(), status != 0);
}

void TestInfoFile::unreadableFile()
{
    // Permission bits do not stop root from opening the file, so the status under test could not
    // arise.
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    TestEnvironment env;
    const QString path = env.path("locked.dat");
    QVERIFY(TestEnvironment::writeFile(path, hashedFile(kJson)));
    // Write permission alone leaves the file visible but not readable, which must give 2 and not
    // the 1 of a missing file.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QCOMPARE(InfoFile::loadJsonFromFileOnce(path).status, 2);
}

void TestInfoFile::saveWritesExactBytes()
{
    TestEnvironment env;
    // Neither sub nor dir exists yet, so the save has to create the folders as well.
    const QString path = env.path("sub/dir/one.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{"a", 1}}}));
    QCOMPARE(TestEnvironment::readFile(path), hashedFile(R"([{"a":1}])"));
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path), (QJsonArray{QJsonObject{{"a", 1}}}));
    // Passing false as the third argument must still replace the old content completely and give
    // the same layout of text, line feed and hash.
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{"b", 2}}}, false));
    QCOMPARE(TestEnvironment::readFile(path), hashedFile(R"([{"b":2}])"));
}

void TestInfoFile::saveLeavesNoTempFile()
{
    TestEnvironment env;
    const QString path = env.path("app.conf.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{1, 2}));
    // The new content goes through a neighbour named path + ".tmp". After a successful save that
    // name must be gone.
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestInfoFile::failedSaveKeepsOldFile()
{
    TestEnvironment env;
    // A non-empty folder where the file should go: the rename fails.
    const QString path = env.path("app.conf.dat");
    // Writing a file below path turns path itself into a folder. Renaming a file onto a folder
    // fails for root too, so unlike a permission trick this works for whoever runs the test.
    QVERIFY(TestEnvironment::writeFile(path + "/keep.txt", "old"));
    QVERIFY(!CommonSDKTools::saveJsonToFile(path, QJsonArray{1}));
    QCOMPARE(TestEnvironment::readFile(path + "/keep.txt"), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

// Three kinds of damage times six operations make 18 rows. The operation numbers are the case
// labels of the switch in refusalKeepsDamagedFile, so both must change together.
void TestInfoFile::refusalKeepsDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("operation");
    // A single extra line feed after the hash is enough to make the file invalid, although its
    // JSON is intact.
    const QByteArray damaged = hashedFile(kJson) + '\n';
    const QByteArray notArray = hashedFile(R"({"a":1})");
    const QByteArray noHash = kJson;
    for (int op = 0; op < 6; ++op) {
        QTest::addRow("hash mismatch, op %d", op) << damaged << op;
        QTest::addRow("not an array, op %d", op) << notArray << op;
        QTest::addRow("no hash line, op %d", op) << noHash << op;
    }
}

// An update reads the file, changes the array and writes it back. Going on after a failed read
// would replace the user's data with just the new key, so each operation has to return false and
// leave the damaged bytes as they were.
void TestInfoFile::refusalKeepsDamagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, operation);
    TestEnvironment env;
    const QString path = env.path("game.conf.dat");
    QVERIFY(TestEnvironment::writeFile(path, bytes));
    // Starts as true so that an operation number without a case fails the test instead of passing
    // as a refusal.
    bool saved = true;
    switch (operation) {
    case 0: saved = CommonSDKTools::updateInfoByString(path, "k", "v"); break;
    case 1: saved = CommonSDKTools::updateInfoByBool(path, "k", true); break;
    case 2: saved = CommonSDKTools::updateInfoByInt(path, "k", 3); break;
    case 3: saved = CommonSDKTools::updateInfoFields(path, {{"k", QJsonValue(1)}}); break;
    case 4: saved = CommonSDKTools::updateInfoStringFields(path, {{"k", "v"}}); break;
    case 5: saved = CommonSDKTools::appendDownloadInfo(path, QJsonObject{{"k", 1}}); break;
    }
    QVERIFY(!saved);
    QCOMPARE(TestEnvironment::readFile(path), bytes);
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

// Missing and empty files are the two unreadable states from which an update may start afresh:
// there is no content to lose. Compare the damaged files above, which are refused.
void TestInfoFile::updateCreatesMissingOrEmptyFile_data()
{
    QTest::addColumn<bool>("createEmpty");
    QTest::newRow("missing") << false;
    QTest::newRow("empty") << true;
}

void TestInfoFile::updateCreatesMissingOrEmptyFile()
{
    QFETCH(bool, createEmpty);
    TestEnvironment env;
    const QString path = env.path("new/folder/state.dat");
    if (createEmpty)
        QVERIFY(TestEnvironment::writeFile(path, {}));
    QVERIFY(CommonSDKTools::updateInfoByBool(path, "k", true));
    QCOMPARE(TestEnvironment::readFile(path), hashedFile(R"([{"k":true}])"));
}

void TestInfoFile::firstObjectWithTheKeyWins()
{
    // The key k appears twice and the last element is no object. Only the first match may change,
    // and the plain 5 has to be passed over without being dropped.
    QJsonArray array{QJsonObject{{"x", 1}}, QJsonObject{{"k", "second"}}, QJsonObject{{"k", "third"}}, 5};
    QVERIFY(CommonSDKTools::updateFieldByKey(array, "k", "changed"));
    QCOMPARE(array, (QJsonArray{QJsonObject{{"x", 1}}, QJsonObject{{"k", "changed"}}, QJsonObject{{"k", "third"}}, 5}));
    TestEnvironment env;
    const QString path = env.path("a.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, array));
    QCOMPARE(CommonSDKTools::getInfoByString(path, "k"), QStringLiteral("changed"));
    // No object holds this key, so a new object is appended at the end, after the 5, rather than
    // the field being added to an existing object.
    QVERIFY(CommonSDKTools::updateFieldByKey(array, "new", true));
    QCOMPARE(array.last(), QJsonValue(QJsonObject{{"new", true}}));
}

void TestInfoFile::gettersConvertStrictly()
{
    TestEnvironment env;
    const QString path = env.path("a.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{"n", 5}, {"s", "true"}, {"b", false}}}));
    // A stored number is not turned into text: asking for 5 as a string gives an empty string.
    QCOMPARE(CommonSDKTools::getInfoByString(path, "n"), QString());
    QCOMPARE(CommonSDKTools::getInfoByBool(path, "s", true), true);
    // A stored false must win over the default of true. The default is for an absent key or a
    // missing file, as the next two checks show.
    QCOMPARE(CommonSDKTools::getInfoByBool(path, "b", true), false);
    QCOMPARE(CommonSDKTools::getInfoByBool(path, "absent", true), true);
    QCOMPARE(CommonSDKTools::getInfoByBool(env.path("missing.dat"), "b", true), true);
}

void TestInfoFile::updateFieldsAppendsOneObjectPerKey()
{
    TestEnvironment env;
    const QString path = env.path("game.conf.dat");
    QVERIFY(CommonSDKTools::updateInfoByString(path, "version", "1.0"));
    // One call does both kinds of change: version is found and replaced in place at index 0, size
    // is not found and gets an object of its own at index 1.
    QVERIFY(CommonSDKTools::updateInfoFields(path, {{"version", "2.0"}, {"size", 10}}));
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(path);
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(0), QJsonValue(QJsonObject{{"version", "2.0"}}));
    QCOMPARE(array.at(1), QJsonValue(QJsonObject{{"size", 10}}));
    QVERIFY(CommonSDKTools::updateInfoByInt(path, "size", 11));
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path).at(1), QJsonValue(QJsonObject{{"size", 11}}));
}

using InfoUpdate = std::function<bool(const QString &path)>;

// Each row carries the update as a callable, whether the file should be replaced, and the JSON
// expected afterwards. All start from kJson, so "b" set to "x" is no change, while "b" set to "y"
// is one.
void TestInfoFile::updateToTheStoredValueLeavesTheFile_data()
{
    QTest::addColumn<InfoUpdate>("update");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("string, stored value") << InfoUpdate([](const QString &path) {
        return CommonSDKTools::updateInfoByString(path, "b", "x");
    }) << false << kJson;
    QTest::newRow("string, new value") << InfoUpdate([](const QString &path) {
        return CommonSDKTools::updateInfoByString(path, "b", "y");
    }) << true << QByteArray(R"([{"a":1},{"b":"y"}])");
    QTest::newRow("int, stored value") << InfoUpdate([](const QString &path) {
        return CommonSDKTools::updateInfoByInt(path, "a", 1);
    }) << false << kJson;
    QTest::newRow("bool, new key") << InfoUpdate([](const QString &path) {
        return CommonSDKTools::updateInfoByBool(path, "c", true);
    }) << true << QByteArray(R"([{"a":1},{"b":"x"},{"c":true}])");
    QTest::newRow("fields, all stored") << InfoUpdate([](const QString &path) {
        return CommonSDKTools::updateInfoFields(path, {{"a", 1}, {"b", "x"}});
    }) << false << kJson;
    // One changed field is enough to write the file again, even though b keeps its value.
    QTest::newRow("fields, one of them new") << InfoUpdate([](const QString &path) {
        return CommonSDKTools::updateInfoFields(path, {{"a", 2}, {"b", "x"}});
    }) << true << QByteArray(R"([{"a":2},{"b":"x"}])");
}

// Setting a field to the value the file holds writes nothing: the same file, not a replaced
// copy, is there afterwards. A change still replaces it.
void TestInfoFile::updateToTheStoredValueLeavesTheFile()
{
    QFETCH(InfoUpdate, update);
    QFETCH(bool, replaced);
    QFETCH(QByteArray, json);
    TestEnvironment env;
    const QString path = env.path("app.conf.dat");
    QVERIFY(TestEnvironment::writeFile(path, hashedFile(kJson)));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    QVERIFY(update(path));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A replacing save renames a new file over the old one. Both exist for a moment, so their
    // inode numbers differ; the same number afterwards means that no replacement took place.
    // Comparing bytes could not show this, since rewriting equal content gives equal bytes.
    QCOMPARE(after.st_ino != before.st_ino, replaced);
    QCOMPARE(TestEnvironment::readFile(path), hashedFile(json));
}

// An empty set of fields counts as success, but must not leave an empty info file or even its
// parent folder behind.
void TestInfoFile::emptyFieldsTouchNothing()
{
    TestEnvironment env;
    const QString path = env.path("none/x.dat");
    QVERIFY(CommonSDKTools::updateInfoFields(path, {}));
    QVERIFY(CommonSDKTools::updateInfoStringFields(path, {}));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(env.path("none")));
}

void TestInfoFile::appendDownloadInfoAddsARecord()
{
    TestEnvironment env;
    const QString path = env.path("download.dat");
    QVERIFY(CommonSDKTools::appendDownloadInfo(path, QJsonObject{{"k", 1}}));
    // Both records use the key k. Unlike the update functions, appending does not look for an
    // existing key, so the first record stays and the second follows it.
    QVERIFY(CommonSDKTools::appendDownloadInfo(path, QJsonObject{{"k", 2}}));
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path), (QJsonArray{QJsonObject{{"k", 1}}, QJsonObject{{"k", 2}}}));
}

// A child rewrites the file while this process reads it 1000 times without a retry. Because a save
// puts the finished file in place by rename, each read must find either the old or the new content
// complete, never a missing, empty or half-written file.
void TestInfoFile::concurrentWriterNeverSeenHalfDone()
{
    TestEnvironment env;
    const QString path = env.path("shared.conf.dat");
    QProcess writer;
    writer.start(TestEnvironment::testBinDir() + "/infofile_writer", {path});
    QVERIFY(writer.waitForStarted());
    // Wait for the child's first output before reading, or the early reads could come before there
    // is a file and count as failures.
    QVERIFY(writer.waitForReadyRead(10000));
    int failures = 0;
    for (int i = 0; i < 1000; ++i) {
        const LoadJsonResult result = InfoFile::loadJsonFromFileOnce(path);
        if (result.status != 0 || result.array.isEmpty())
            ++failures;
    }
    // Taken before the kill: if the writer had ended early, the reads would have met no
    // competition and proved nothing. The checks come after the kill because a failing QVERIFY
    // returns at once.
    const bool stillWriting = writer.state() == QProcess::Running;
    writer.kill();
    writer.waitForFinished();
    QVERIFY(stillWriting);
    QCOMPARE(failures, 0);
}

// Rows differ only in how many processes compete for the lock of one file.
void TestInfoFile::severalWritersKeepEveryKey_data()
{
    QTest::addColumn<int>("writers");
    QTest::newRow("two writers") << 2;
    QTest::newRow("three writers") << 3;
}

// Each child repeatedly reads, changes and writes the whole array. Without one lock held across
// all three steps, two children could start from the same array and the later save would drop the
// other's key. The final count of keys shows such a loss.
void TestInfoFile::severalWritersKeepEveryKey()
{
    QFETCH(int, writers);
    const int rounds = 300;
    TestEnvironment env;
    // The writers take turns as fast as they can; on a loaded machine one of them can wait
    // longer than the default 5 s for its turn. This checks the keys, not the wait.
    env.setSettings({{"infoFileLockWaitMs", "120000"}});
    const QString path = env.path("shared/game.conf.dat");
    QJsonArray seed;
    // The seed keys are never written again, so a lost or damaged one points to a child that saved
    // an incomplete array.
    for (int i = 0; i < 50; ++i)
        seed.append(QJsonObject{{QStringLiteral("seed%1").arg(i), i}});
    QVERIFY(CommonSDKTools::saveJsonToFile(path, seed));

    QList<QProcess *> children;
    for (int w = 0; w < writers; ++w) {
        auto *child = new QProcess(this);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
        // Each update logs info lines, and the children's error output is forwarded here; 300
        // rounds per child would flood the test log.
        childEnv.insert("QT_LOGGING_RULES", "*.info=false");
        child->setProcessEnvironment(childEnv);
        child->start(TestEnvironment::testBinDir() + "/infofile_updater",
                     {path, QStringLiteral("w%1").arg(w), QString::number(rounds)});
        QVERIFY(child->waitForStarted());
        children.append(child);
    }
    QMap<int, int> badStatuses;
    int loads = 0;
    const auto anyRunning = [&children] {
        for (QProcess *child : children)
            if (child->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    // Read as long as any child runs, without taking part in the writing. Bad statuses are counted
    // by kind instead of failing at once, so a failure shows which states were seen and how often.
    while (anyRunning()) {
        const int status = InfoFile::loadJsonFromFileOnce(path).status;
        ++loads;
        if (status != 0)
            ++badStatuses[status];
        // No event loop runs inside a test function. This call with no wait lets QProcess notice
        // that a child has ended; otherwise state() could stay at Running and the loop would not
        // finish.
        for (QProcess *child : children)
            child->waitForFinished(0);
    }
    for (QProcess *child : children) {
        QCOMPARE(child->state(), QProcess::NotRunning);
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    QVERIFY(loads > 0);
    QCOMPARE(badStatuses, (QMap<int, int>()));

    const LoadJsonResult final = InfoFile::loadJsonFromFileOnce(path);
    QCOMPARE(final.status, 0);
    QMap<QString, QJsonValue> values;
    // Flatten the array into one map. A key stored twice would collapse here, so the map answers
    // whether keys survived, not how many objects there are.
    for (const QJsonValue &element : final.array) {
        const QJsonObject object = element.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            values.insert(it.key(), it.value());
    }
    for (int i = 0; i < 50; ++i)
        QCOMPARE(values.value(QStringLiteral("seed%1").arg(i)), QJsonValue(i));
    for (int w = 0; w < writers; ++w) {
        // Round r writes key r % 10; the last round for key k is 290 + k.
        for (int k = 0; k < 10; ++k)
            QCOMPARE(values.value(QStringLiteral("w%1_%2").arg(w).arg(k)), QJsonValue(QString::number(290 + k)));
        // With 300 rounds numbered from 0, the last round is 299. It is stored as a number, while
        // the ten rotating keys hold text.
        QCOMPARE(values.value(QStringLiteral("w%1_round").arg(w)), QJsonValue(299));
    }
    // Each writer leaves ten rotating keys and one round key: 50 + 2 * 11 = 72 for two writers, 83
    // for three. A key that should not be there fails this too.
    QCOMPARE(values.size(), 50 + writers * 11);
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestInfoFile::lockHeldElsewhereFailsWithinWait()
{
    TestEnvironment env;
    env.setSettings({{"infoFileLockWaitMs", "300"}});
    // The wait time must be read again in this process, or the refused calls below would use the
    // value loaded earlier.
    groundkit::settings::reload();
    const QString path = env.path("held.conf.dat");
    // Done while the lock is free: it creates the info file and, as a side effect, the lock file
    // that the holder needs. Finding that file afterwards also confirms that lockFileOf and the
    // library agree on the name.
    QVERIFY(CommonSDKTools::updateInfoByString(path, "kept", "yes"));
    const QByteArray before = TestEnvironment::readFile(path);
    const QString lockFile = lockFileOf(path);
    QVERIFY(QFileInfo::exists(lockFile));

    PeerProcess holder;
    QVERIFY2(holder.start("hold_lock.py", {lockFile, "600000"}), qPrintable(holder.errorText()));
    const QRegularExpression waitWarning("^infoFile: lock wait ran out, nothing written:");
    // Five refused calls follow, each expected to warn once. Qt Test fails the test if an
    // announced message does not arrive, so this number must match the calls below.
    for (int op = 0; op < 5; ++op)
        QTest::ignoreMessage(QtWarningMsg, waitWarning);
    QVERIFY(!CommonSDKTools::updateInfoByString(path, "k", "v"));
    QVERIFY(!CommonSDKTools::updateInfoByBool(path, "k", true));
    QVERIFY(!CommonSDKTools::updateInfoFields(path, {{"k", QJsonValue(1)}}));
    QVERIFY(!CommonSDKTools::appendDownloadInfo(path, QJsonObject{{"k", 1}}));
    QVERIFY(!CommonSDKTools::saveJsonToFile(path, QJsonArray{1}));
    QCOMPARE(TestEnvironment::readFile(path), before);
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
    // Readers take no lock.
    QCOMPARE(CommonSDKTools::getInfoByString(path, "kept"), QStringLiteral("yes"));

    holder.stop();
    // The same kind of update that was refused now succeeds, so a timed-out wait leaves nothing
    // behind that blocks later writes.
    QVERIFY(CommonSDKTools::updateInfoByString(path, "k", "v"));
    groundkit::settings::reload();
}

// A writer of one file waits for another program's lock on it (a second launcher, say): a read of
// another file, on the GUI thread, goes on meanwhile instead of waiting out the writer.
void TestInfoFile::readWhileAnotherFilesWriterWaits()
{
    TestEnvironment env;
    // The wait has to outlast the 200 ms pause and the read below by far, or the writer would give
    // up before the lock is released.
    env.setSettings({{"infoFileLockWaitMs", "4000"}});
    groundkit::settings::reload();
    const QString held = env.path("held.conf.dat");
    const QString other = env.path("other.conf.dat");
    // Both files must be written before the holder starts; afterwards an update of the held file
    // would wait for the lock.
    QVERIFY(CommonSDKTools::updateInfoByString(held, "kept", "yes"));
    QVERIFY(CommonSDKTools::updateInfoByString(other, "shown", "yes"));
    PeerProcess holder;
    QVERIFY2(holder.start("hold_lock.py", {lockFileOf(held), "600000", "--release-on-stdin"}), qPrintable(holder.errorText()));

    std::atomic<bool> writing{false};
    std::atomic<bool> written{false};
    std::atomic<bool> saved{false};
    // The lambda uses locals by reference and a std::thread must be joined before it is destroyed.
    // So there is no QVERIFY between here and join(): a failing one would return early and end the
    // whole program.
    std::thread writer([&] {
        writing = true;
        saved = CommonSDKTools::updateInfoByString(held, "kept", "again");
        written = true;
    });
    while (!writing)
        QThread::msleep(1);
    QThread::msleep(200); // the writer is in its lock wait by now
    const QJsonArray read = CommonSDKTools::loadJsonFromFile(other);
    // Taken before the release, since afterwards the writer may finish at any moment. If it is
    // true, the read came back while the other file's writer was still blocked.
    const bool writerStillWaiting = !written;
    holder.process().write("\n");
    // QProcess sends buffered input from an event loop or from a wait like this one. Without it
    // the line feed could stay in the buffer while join() blocks this thread, and the writer would
    // run out of time.
    holder.process().waitForBytesWritten(5000);
    writer.join();
    QVERIFY(writerStillWaiting);
    QCOMPARE(read, (QJsonArray{QJsonObject{{"shown", "yes"}}}));
    // Once the other program let go, the waiting writer wrote its value.
    QVERIFY(saved);
    QCOMPARE(CommonSDKTools::loadJsonFromFile(held), (QJsonArray{QJsonObject{{"kept", "again"}}}));
    groundkit::settings::reload();
}

void TestInfoFile::fileModes_data()
{
    QTest::addColumn<int>("existingMode"); // -1: no file yet
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("expectedMode");
    // Four saving operations times three starting modes make 12 rows. A new file is private to its
    // owner, while an existing file keeps its mode although a save replaces it with a new file.
    for (int op = 0; op < 4; ++op) {
        QTest::addRow("new file, op %d", op) << -1 << op << 0600;
        QTest::addRow("0600 file, op %d", op) << 0600 << op << 0600;
        QTest::addRow("0640 file, op %d", op) << 0640 << op << 0640;
    }
}

void TestInfoFile::fileModes()
{
    QFETCH(int, existingMode);
    QFETCH(int, operation);
    QFETCH(int, expectedMode);
    TestEnvironment env;
    const QString path = env.path("modes/app.conf.dat");
    if (existingMode >= 0) {
        QVERIFY(TestEnvironment::writeFile(path, hashedFile(kJson)));
        // Set the mode explicitly after writing, since chmod is not affected by the umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)), 0);
    }
    // With this mask an ordinary new file would get 0644, so 0600 in the result has to come from
    // the save itself. The umask belongs to the whole process and is put back before the checks,
    // which may return early.
    const mode_t oldMask = ::umask(0022);
    bool saved = false;
    switch (operation) {
    case 0: saved = CommonSDKTools::updateInfoByString(path, "k", "v"); break;
    case 1: saved = CommonSDKTools::appendDownloadInfo(path, QJsonObject{{"k", 1}}); break;
    case 2: saved = CommonSDKTools::saveJsonToFile(path, QJsonArray{1}); break;
    case 3: saved = CommonSDKTools::saveJsonToFile(path, QJsonArray{1}, false); break;
    }
    ::umask(oldMask);
    QVERIFY(saved);
    QCOMPARE(modeOf(path), expectedMode);
}

// The loader gets three attempts. One or two damaged reads leave an attempt for the valid content;
// three use them all up and the status of the last read, 5, is returned.
void TestInfoFile::retryReadsUntilTheFileIsValid_data()
{
    QTest::addColumn<int>("damagedReads");
    QTest::addColumn<int>("status");
    QTest::newRow("valid at the second read") << 1 << 0;
    QTest::newRow("valid at the third read") << 2 << 0;
    QTest::newRow("still damaged at the third read") << 3 << 5;
}

void TestInfoFile::retryReadsUntilTheFileIsValid()
{
    QFETCH(int, damagedReads);
    QFETCH(int, status);
    TestEnvironment env;
    // The "file" is a FIFO served by a child: each open by the loader is one read, and the child
    // decides what that read sees, as a writer replacing the file between reads would.
    const QString path = env.path("served.conf.dat");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // One more digit after the hash makes it 65 characters long, so it cannot match and the read
    // ends with status 5.
    const QByteArray damaged = hashedFile(kJson) + "0";
    const QByteArray valid = hashedFile(kJson);
    // Arguments for the server: the path, then the content of each read in turn. For two damaged
    // reads that is damaged, damaged, valid. The content is plain ASCII, so the conversion to
    // QString changes nothing.
    QStringList reads{path};
    for (int i = 0; i < damagedReads; ++i)
        reads << QString::fromLatin1(damaged);
    reads << QString::fromLatin1(valid);
    PeerProcess server;
    QVERIFY2(server.start("serve_reads.py", reads), qPrintable(server.errorText()));
    const LoadJsonResult result = InfoFile::loadJsonFromFileWithRetry(path, 3);
    QCOMPARE(result.status, status);
    if (status == 0)
        QCOMPARE(result.array, QJsonDocument::fromJson(kJson).array());
    // Only in the good case are all contents fetched, which lets the server end by itself; its
    // exit then shows that the loader made no fewer reads than planned. With three damaged reads
    // the valid content is never asked for.
    if (status == 0) {
        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitCode(), 0);
    }
}

// The warning column is a pattern in which %1 stands for the path. An empty file stays silent, as
// updates treat it as a fresh start and not as damage.
void TestInfoFile::loaderWarnings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("valid") << hashedFile(kJson) << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("no hash line") << kJson << "^file format error, can't find hash!: \"%1\"$";
    QTest::newRow("hash mismatch") << hashedFile(kJson) + "x" << "^warning!data may be modified!: \"%1\"$";
    // The JSON parses without error but is an object, so the message carries Qt's text for
    // success, "no error occurred". Text that does not parse has some other reason there.
    QTest::newRow("not an array") << hashedFile(R"({"a":1})") << "^JSON format error: \"%1\" \"no error occurred\"$";
    QTest::newRow("not JSON") << hashedFile("[{") << "^JSON format error: \"%1\" \".+\"$";
}

void TestInfoFile::loaderWarnings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    TestEnvironment env;
    const QString path = env.path("warn.conf.dat");
    QVERIFY(TestEnvironment::writeFile(path, bytes));
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning.arg(QRegularExpression::escape(path))));
    // Fails the test on any warning not announced above, so the rows without a pattern check for
    // silence and the others for exactly one message.
    QTest::failOnWarning(QRegularExpression(".*"));
    CommonSDKTools::loadJsonFromFile(path);
}

void TestInfoFile::updateLogsTheValueLengthOnly()
{
    TestEnvironment env;
    const QString path = env.path("token.conf.dat");
    const QString secret = QStringLiteral("tok-5f1c9a7e");
    // The patterns are anchored at both ends and stop after the length, 12 characters here, so a
    // line that also printed the value would not match. The announced messages must all arrive,
    // otherwise the test fails.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^updateInfoByString:enter \"%1\" \"authToken\" length 12$")
                                                           .arg(QRegularExpression::escape(path))));
    // The file does not exist yet, so a create message is expected between enter and leave.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^game conf file not exist, create:"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^updateInfoByString:leave \"%1\" \"authToken\" length 12$")
                                                           .arg(QRegularExpression::escape(path))));
    // The value is still stored in full and can be read back; only the log leaves it out.
    QVERIFY(CommonSDKTools::updateInfoByString(path, "authToken", secret));
    QCOMPARE(CommonSDKTools::getInfoByString(path, "authToken"), secret);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestInfoFile)
#include "tst_infofile.moc"

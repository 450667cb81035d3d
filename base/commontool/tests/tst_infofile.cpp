#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {

QByteArray pySha256(const QByteArray &data)
{
    return TestEnvironment::runPython("import hashlib,sys;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())",
                                      {}, data);
}

// JSON text, line feed, and its SHA-256 as computed by python.
QByteArray hashedFile(const QByteArray &json)
{
    return json + '\n' + pySha256(json);
}

const QByteArray kJson = R"([{"a":1},{"b":"x"}])";

} // namespace

class TestInfoFile : public QObject
{
    Q_OBJECT

private slots:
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
    void appendDownloadInfoAddsARecord();
    void concurrentWriterNeverSeenHalfDone();
};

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
    QTest::newRow("line feed after hash") << kJson + '\n' + hash + '\n' << true << 5;
    QTest::newRow("upper-case hash") << kJson + '\n' + hash.toUpper() << true << 5;
    QTest::newRow("wrong hash") << kJson + '\n' + pySha256("other") << true << 5;
    QTest::newRow("CR LF and blanks") << kJson + "\r\n  " + hash + " \t\r" << true << 0;
    QTest::newRow("multi-line JSON") << hashedFile("[\n {\"a\": 1}\n]") << true << 0;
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
    QCOMPARE(result.array.isEmpty(), status != 0);
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path).isEmpty(), status != 0);
}

void TestInfoFile::unreadableFile()
{
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    TestEnvironment env;
    const QString path = env.path("locked.dat");
    QVERIFY(TestEnvironment::writeFile(path, hashedFile(kJson)));
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QCOMPARE(InfoFile::loadJsonFromFileOnce(path).status, 2);
}

void TestInfoFile::saveWritesExactBytes()
{
    TestEnvironment env;
    const QString path = env.path("sub/dir/one.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{"a", 1}}}));
    QCOMPARE(TestEnvironment::readFile(path), hashedFile(R"([{"a":1}])"));
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path), (QJsonArray{QJsonObject{{"a", 1}}}));
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{"b", 2}}}, false));
    QCOMPARE(TestEnvironment::readFile(path), hashedFile(R"([{"b":2}])"));
}

void TestInfoFile::saveLeavesNoTempFile()
{
    TestEnvironment env;
    const QString path = env.path("app.conf.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{1, 2}));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestInfoFile::failedSaveKeepsOldFile()
{
    TestEnvironment env;
    // A non-empty folder where the file should go: the rename fails.
    const QString path = env.path("app.conf.dat");
    QVERIFY(TestEnvironment::writeFile(path + "/keep.txt", "old"));
    QVERIFY(!CommonSDKTools::saveJsonToFile(path, QJsonArray{1}));
    QCOMPARE(TestEnvironment::readFile(path + "/keep.txt"), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestInfoFile::refusalKeepsDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("operation");
    const QByteArray damaged = hashedFile(kJson) + '\n';
    const QByteArray notArray = hashedFile(R"({"a":1})");
    const QByteArray noHash = kJson;
    for (int op = 0; op < 6; ++op) {
        QTest::addRow("hash mismatch, op %d", op) << damaged << op;
        QTest::addRow("not an array, op %d", op) << notArray << op;
        QTest::addRow("no hash line, op %d", op) << noHash << op;
    }
}

void TestInfoFile::refusalKeepsDamagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, operation);
    TestEnvironment env;
    const QString path = env.path("game.conf.dat");
    QVERIFY(TestEnvironment::writeFile(path, bytes));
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
    QJsonArray array{QJsonObject{{"x", 1}}, QJsonObject{{"k", "second"}}, QJsonObject{{"k", "third"}}, 5};
    QVERIFY(CommonSDKTools::updateFieldByKey(array, "k", "changed"));
    QCOMPARE(array, (QJsonArray{QJsonObject{{"x", 1}}, QJsonObject{{"k", "changed"}}, QJsonObject{{"k", "third"}}, 5}));
    TestEnvironment env;
    const QString path = env.path("a.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, array));
    QCOMPARE(CommonSDKTools::getInfoByString(path, "k"), QStringLiteral("changed"));
    QVERIFY(CommonSDKTools::updateFieldByKey(array, "new", true));
    QCOMPARE(array.last(), QJsonValue(QJsonObject{{"new", true}}));
}

void TestInfoFile::gettersConvertStrictly()
{
    TestEnvironment env;
    const QString path = env.path("a.dat");
    QVERIFY(CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{"n", 5}, {"s", "true"}, {"b", false}}}));
    QCOMPARE(CommonSDKTools::getInfoByString(path, "n"), QString());
    QCOMPARE(CommonSDKTools::getInfoByBool(path, "s", true), true);
    QCOMPARE(CommonSDKTools::getInfoByBool(path, "b", true), false);
    QCOMPARE(CommonSDKTools::getInfoByBool(path, "absent", true), true);
    QCOMPARE(CommonSDKTools::getInfoByBool(env.path("missing.dat"), "b", true), true);
}

void TestInfoFile::updateFieldsAppendsOneObjectPerKey()
{
    TestEnvironment env;
    const QString path = env.path("game.conf.dat");
    QVERIFY(CommonSDKTools::updateInfoByString(path, "version", "1.0"));
    QVERIFY(CommonSDKTools::updateInfoFields(path, {{"version", "2.0"}, {"size", 10}}));
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(path);
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(0), QJsonValue(QJsonObject{{"version", "2.0"}}));
    QCOMPARE(array.at(1), QJsonValue(QJsonObject{{"size", 10}}));
    QVERIFY(CommonSDKTools::updateInfoByInt(path, "size", 11));
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path).at(1), QJsonValue(QJsonObject{{"size", 11}}));
}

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
    QVERIFY(CommonSDKTools::appendDownloadInfo(path, QJsonObject{{"k", 2}}));
    QCOMPARE(CommonSDKTools::loadJsonFromFile(path), (QJsonArray{QJsonObject{{"k", 1}}, QJsonObject{{"k", 2}}}));
}

void TestInfoFile::concurrentWriterNeverSeenHalfDone()
{
    TestEnvironment env;
    const QString path = env.path("shared.conf.dat");
    QProcess writer;
    writer.start(TestEnvironment::testBinDir() + "/infofile_writer", {path});
    QVERIFY(writer.waitForStarted());
    QVERIFY(writer.waitForReadyRead(10000));
    int failures = 0;
    for (int i = 0; i < 1000; ++i) {
        const LoadJsonResult result = InfoFile::loadJsonFromFileOnce(path);
        if (result.status != 0 || result.array.isEmpty())
            ++failures;
    }
    const bool stillWriting = writer.state() == QProcess::Running;
    writer.kill();
    writer.waitForFinished();
    QVERIFY(stillWriting);
    QCOMPARE(failures, 0);
}

QTEST_GUILESS_MAIN(TestInfoFile)
#include "tst_infofile.moc"

// The JSON file readers, the engine id file in the bound game folder, and the BIOS version
// rule over a version list.
#include "NxSDKTools/NxSDKTools.h"

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonParseError>
#include <QtTest>

#include <memory>

namespace {

// The parser's own text for data.
QString parserText(const QByteArray &data)
{
    // Taking the text from the parser at run time keeps the expected messages free of Qt's exact
    // wording, which the rows mark with "=parser".
    QJsonParseError error;
    QJsonDocument::fromJson(data, &error);
    return error.errorString();
}

} // namespace

class TestJsonFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readers_data();
    void readers();
    void textIsUtf8WithLineFeeds();
    void missingFile();
    void engineIdWrittenOnce();
    void engineIdReplacesAnother();
    void emptyUidWritesNothing();
    void missingBoundFolder_data();
    void missingBoundFolder();
    void engineIdOfNoFolder();
    void biosVersionFromList_data();
    void biosVersionFromList();

private:
    void bindGameFolder(const QString &folder);

    // Made anew for each test function and each data row, since init and cleanup run around every
    // one of them.
    std::unique_ptr<TestEnvironment> m_env;
    // Held here and also handed to GameStateSource, so a test can set the bound folder after the
    // source has been installed.
    std::shared_ptr<FakeGameStateSource> m_game;
    std::shared_ptr<FakeLoginStateSource> m_login;
};

void TestJsonFiles::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_game = std::make_shared<FakeGameStateSource>();
    m_login = std::make_shared<FakeLoginStateSource>();
    GameStateSource::install(m_game);
    LoginStateSource::install(m_login);
}

void TestJsonFiles::cleanup()
{
    // Both fakes are uninstalled before the environment goes, so no source is left in place that
    // names folders of a finished test.
    GameStateSource::install(nullptr);
    LoginStateSource::install(nullptr);
    m_env.reset();
}

void TestJsonFiles::bindGameFolder(const QString &folder)
{
    m_game->setVeldmarkPath(folder);
}

void TestJsonFiles::readers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("error"); // "=parser": the parser's text for the content
    // The loader has a message of its own for an empty file. The validity check does not, so
    // readers() expects a different text from each for this row.
    QTest::newRow("empty") << QByteArray() << false << false << "JSON string is empty";
    // Not empty as a file, so the loader passes it on to the parser and reports the parser's error
    // instead of its own message.
    QTest::newRow("whitespace only") << QByteArray(" \n\t \n") << false << false << "=parser";
    // QJsonDocument accepts an object or an array at the top level, so a bare value is refused
    // although it is a JSON value.
    QTest::newRow("bare null") << QByteArray("null") << false << false << "=parser";
    QTest::newRow("bare number") << QByteArray("42") << false << false << "=parser";
    // The array is not closed before the brace, which makes the parser stop with an error.
    QTest::newRow("broken") << QByteArray("{\"a\": [1, 2}") << false << false << "=parser";
    QTest::newRow("object") << QByteArray("{\"modules\": [], \"name\": \"wörld\"}\n") << true << true << "";
    QTest::newRow("array") << QByteArray("[1, \"two\", {\"three\": 3}]") << true << true << "";
    QTest::newRow("empty object") << QByteArray("{}") << true << true << "";
}

void TestJsonFiles::readers()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QFETCH(bool, loaded);
    QFETCH(QString, error);
    // Replaces the marker by the real text, and makes sure that the parser does report an error
    // for this content; otherwise the row would compare nothing of use.
    if (error == "=parser") {
        error = parserText(content);
        QVERIFY(!error.isEmpty());
    }
    const QString path = m_env->path("file.json");
    QVERIFY(TestEnvironment::writeFile(path, content));

    // The validity check has no rule of its own for an empty file: the parser's text.
    QString validError = "untouched";
    // The text set before the call is a sentinel: on success the function must leave the caller's
    // string as it was.
    QCOMPARE(NxSDKTools::isJsonFileValid(path, &validError), valid);
    if (!valid)
        QCOMPARE(validError, content.isEmpty() ? parserText(content) : error);
    else
        QCOMPARE(validError, QStringLiteral("untouched"));
    // The error pointer is optional; the answer must be the same without it.
    QVERIFY(NxSDKTools::isJsonFileValid(path) == valid);

    QString loadError;
    const std::optional<QJsonDocument> document = NxSDKTools::loadJsonDocument(path, &loadError);
    QCOMPARE(document.has_value(), loaded);
    // For the valid rows the expected text is empty, so a successful load must not write an error.
    QCOMPARE(loadError, error);
    if (loaded)
        QCOMPARE(*document, QJsonDocument::fromJson(content));
    QCOMPARE(NxSDKTools::loadJsonDocument(path).has_value(), loaded);
}

void TestJsonFiles::textIsUtf8WithLineFeeds()
{
    const QString path = m_env->path("text.json");
    // The two CR LF pairs and the escaped bytes of the two Chinese characters are written raw, so
    // the reader has to do both the line ending change and the UTF-8 decoding.
    QVERIFY(TestEnvironment::writeFile(path, "{\"k\":\r\n\"\xe4\xb8\xad\xe6\x96\x87\"}\r\n"));
    const std::optional<QString> text = NxSDKTools::readTextFileUtf8(path);
    QVERIFY(text.has_value());
    // Both CR LF pairs come out as a single line feed, including the one at the end, which is kept
    // and not trimmed.
    QCOMPARE(*text, QStringLiteral("{\"k\":\n\"中文\"}\n"));
    QCOMPARE(NxSDKTools::loadJsonDocument(path)->object().value("k").toString(), QStringLiteral("中文"));
}

void TestJsonFiles::missingFile()
{
    const QString path = m_env->path("missing.json");
    // Opening the missing file directly gives the system's own message, which all three readers
    // must pass on unchanged.
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString fileError = probe.errorString();
    QVERIFY(!fileError.isEmpty());
    QString error;
    QVERIFY(!NxSDKTools::readTextFileUtf8(path, &error).has_value());
    QCOMPARE(error, fileError);
    // Cleared between the calls so that text left from the previous reader cannot satisfy the next
    // comparison.
    error.clear();
    QVERIFY(!NxSDKTools::isJsonFileValid(path, &error));
    QCOMPARE(error, fileError);
    error.clear();
    QVERIFY(!NxSDKTools::loadJsonDocument(path, &error).has_value());
    QCOMPARE(error, fileError);
}

void TestJsonFiles::engineIdWrittenOnce()
{
    const QString game = m_env->path("Games/Veldmark");
    // Only the game folder is made. The writer has to create the Engine folder below it on its
    // own.
    QVERIFY(QDir().mkpath(game));
    bindGameFolder(game);
    m_login->setLoginTrackId("sdk-uid-0042");
    // A file that does not exist yet reads as an empty id, not as a failure.
    QCOMPARE(NxSDKTools::readEngineSystemFile(), QString());
    QVERIFY(NxSDKTools::tryWriteSdkUidToSystemConf());
    QCOMPARE(TestEnvironment::readFile(game + "/Engine/.system"), QByteArray("sdk-uid-0042"));
    QCOMPARE(NxSDKTools::readEngineSystemFile(), QStringLiteral("sdk-uid-0042"));
    // The return value tells whether something was written: the file already holds this id, so the
    // second call gives false.
    QVERIFY(!NxSDKTools::tryWriteSdkUidToSystemConf());
    // Nothing of the save file is left beside it.
    QCOMPARE(QDir(game + "/Engine").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".system"});
}

void TestJsonFiles::engineIdReplacesAnother()
{
    const QString game = m_env->path("game");
    // The old id is longer than the new one and ends in a line feed, so anything left of the old
    // content would show in the comparison below.
    QVERIFY(TestEnvironment::writeFile(game + "/Engine/.system", "an-older-uid-that-was-longer\n"));
    bindGameFolder(game);
    // A character outside ASCII checks that the id is stored as UTF-8 bytes.
    m_login->setLoginTrackId("uid-新");
    QVERIFY(NxSDKTools::tryWriteSdkUidToSystemConf());
    QCOMPARE(TestEnvironment::readFile(game + "/Engine/.system"), QStringLiteral("uid-新").toUtf8());
}

void TestJsonFiles::emptyUidWritesNothing()
{
    const QString game = m_env->path("game");
    QVERIFY(QDir().mkpath(game));
    bindGameFolder(game);
    MessageLog log;
    // No login id has been set. The call gives up before it makes the Engine folder, and without a
    // warning, unlike the case of a missing game folder.
    QVERIFY(!NxSDKTools::tryWriteSdkUidToSystemConf());
    QVERIFY(!QFile::exists(game + "/Engine"));
    QVERIFY(log.lines("[tryWriteSdkUidToSystemConf]").isEmpty());
}

void TestJsonFiles::missingBoundFolder_data()
{
    QTest::addColumn<QString>("folder"); // "@": below the test's root
    QTest::newRow("none bound") << "";
    QTest::newRow("bound but missing") << "@gone/Veldmark";
}

void TestJsonFiles::missingBoundFolder()
{
    QFETCH(QString, folder);
    // The test root is known only at run time, so "@gone/Veldmark" becomes the path of
    // gone/Veldmark below it, which nobody has made.
    if (folder.startsWith('@'))
        folder = m_env->path(folder.mid(1));
    bindGameFolder(folder);
    // A usable id is set so that the folder is the only reason left for the refusal.
    m_login->setLoginTrackId("sdk-uid-0042");
    MessageLog log;
    QVERIFY(!NxSDKTools::tryWriteSdkUidToSystemConf());
    // Exactly one warning, ending in the folder as it was bound; with none bound the line ends
    // after the colon and the space.
    QCOMPARE(log.lines("[tryWriteSdkUidToSystemConf]"),
             QStringList{"W [tryWriteSdkUidToSystemConf] basePath is empty or not exists: " + folder});
    // The writer may create Engine inside a game folder but must not create the game folder
    // itself.
    if (!folder.isEmpty())
        QVERIFY(!QFile::exists(folder));
}

void TestJsonFiles::engineIdOfNoFolder()
{
    // Without a bound folder the file would sit at the top of the file system; nothing is read.
    bindGameFolder(QString());
    QCOMPARE(NxSDKTools::readEngineSystemFile(), QString());
}

void TestJsonFiles::biosVersionFromList_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("version");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("one") << QStringList{"ALASKA - 1072009"} << "ALASKA - 1072009";
    // Each text that is not empty replaces the one before it, so of these three the third remains.
    QTest::newRow("last wins") << QStringList{"DELL - 1072009", "1.4.2", "American Megatrends - 5000C"}
                               << "American Megatrends - 5000C";
    // The empty entry at the end is skipped and does not wipe out "LENOVO - 1380".
    QTest::newRow("a text then an empty one") << QStringList{"LENOVO - 1380", ""} << "LENOVO - 1380";
    QTest::newRow("only empty ones") << QStringList{"", ""} << "";
}

void TestJsonFiles::biosVersionFromList()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, version);
    // The function returns a wide string, so it is turned back into a QString for the comparison.
    QCOMPARE(QString::fromStdWString(NxSDKTools::biosVersionFromWmi(versions)), version);
}

QTEST_GUILESS_MAIN(TestJsonFiles)
#include "tst_jsonfiles.moc"

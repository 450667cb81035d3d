// The logging set-up: the download engine's three callbacks, the start-up banner, and the log
// files that initLogging points the logger at.
#include "LauncherConstants.h"
#include "LogSetup.h"
#include "MessageLog.h"
#include "LocalLogRecords.h"
#include "TestEnvironment.h"
#include "launcher_core_settings.h"

#include "DownloadHooks.h"
#include "commontool/CommonSDKTools.h"
#include "log/Logger.h"
#include "translation/TranslationManager.h"

#include <QDirIterator>
#include <QLibraryInfo>
#include <QtTest>

// The callbacks are first called directly, then through the hooks that redirectDebugToFile() sets.
// QtTest runs the slots in the order declared, and the initLogging test stands last because it
// shuts the shared logger down.
class TestLogSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logCallbackLevels_data();
    void logCallbackLevels();
    void translateCallback_data();
    void translateCallback();
    void urlPathCallback_data();
    void urlPathCallback();
    void redirectInstallsHandlerAndHooks();
    void startupBanner();
    void initLoggingWritesEncryptedLocalLog();

private:
    TestEnvironment m_env;
};

void TestLogSetup::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Must come before the data functions, which already ask the manager for translations. The
    // German texts expected below depend on this language.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("de_DE"), QString()));
}

void TestLogSetup::logCallbackLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0 debug") << 0 << "D";
    QTest::newRow("1 info") << 1 << "I";
    QTest::newRow("2 warning") << 2 << "W";
    QTest::newRow("3 critical") << 3 << "C";
    // Values outside the four levels are dropped without a line, rather than mapped to the nearest
    // level.
    QTest::newRow("7 nothing") << 7 << "";
    QTest::newRow("-1 nothing") << -1 << "";
}

void TestLogSetup::logCallbackLevels()
{
    QFETCH(int, level);
    QFETCH(QString, expected);

    MessageLog log;
    // The bytes c3 bc are the UTF-8 form of ü. The expected line has the letter decoded and the
    // quotes bare, so the callback must neither read the text as Latin-1 nor print it in QDebug's
    // quoted, escaped form.
    downloadLogCallback(DownloadLogLevel(level), std::string("[Download] f\xc3\xbcnf \"quoted\""));
    const QStringList lines = log.lines();
    if (expected.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        return;
    }
    QCOMPARE(lines, QStringList{expected + QStringLiteral(" [Download] fünf \"quoted\"")});
}

void TestLogSetup::translateCallback_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("text");
    // Null pointers need columns of their own: constData() of an empty QByteArray points to an
    // empty string and is never null.
    QTest::addColumn<bool>("nullContext");
    QTest::addColumn<bool>("nullText");
    QTest::addColumn<QString>("expected");

    // Gives the expected value for the rows without a fixed text: the callback must return just
    // what the manager returns for the same key and context, with a null pointer taken as an empty
    // string.
    const auto translate = [](const QString &key, const QString &context) {
        return TranslationManager::instance()->translate(key, context);
    };
    QTest::newRow("known key") << QByteArray("Global") << QByteArray("Confirm") << false << false
                               << QStringLiteral("Bestätigen");
    QTest::newRow("unknown key") << QByteArray("Global") << QByteArray("No such text") << false << false
                                 << translate(QStringLiteral("No such text"), QStringLiteral("Global"));
    QTest::newRow("null text") << QByteArray("Global") << QByteArray() << false << true
                               << translate(QString(), QStringLiteral("Global"));
    QTest::newRow("null context") << QByteArray() << QByteArray("Confirm") << true << false
                                  << translate(QStringLiteral("Confirm"), QString());
}

void TestLogSetup::translateCallback()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, text);
    QFETCH(bool, nullContext);
    QFETCH(bool, nullText);
    QFETCH(QString, expected);

    const std::string result = downloadTranslateCallback(nullContext ? nullptr : context.constData(),
                                                         nullText ? nullptr : text.constData());
    QCOMPARE(QString::fromStdString(result), expected);
}

void TestLogSetup::urlPathCallback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // Host, port, query and fragment all fall away, so the same file on two hosts gives the same
    // "/x/y.pak" and thus the same input for the hash.
    QTest::newRow("first content host") << "https://cdn-a.example.com/x/y.pak?sign=1&t=2" << "/x/y.pak";
    QTest::newRow("second content host") << "http://cdn-b.example.net:8080/x/y.pak?token=zz#part" << "/x/y.pak";
    // The path comes out decoded: %20 becomes a space and %2B a plus sign.
    QTest::newRow("encoded path") << "https://cdn.example.com/x/a%20b%2Bc.pak" << "/x/a b+c.pak";
    QTest::newRow("empty") << "" << "";
    // Input that yields no path comes back whole instead of empty. Otherwise all such addresses
    // would share one hash input.
    QTest::newRow("no path") << "https://cdn.example.com" << "https://cdn.example.com";
    QTest::newRow("no url") << "not a url" << "not a url";
    QTest::newRow("invalid url") << "http://[::1/x.pak" << "http://[::1/x.pak";
}

void TestLogSetup::urlPathCallback()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);

    QCOMPARE(QString::fromStdString(urlPathForHashCallback(url.toStdString())), expected);
}

void TestLogSetup::redirectInstallsHandlerAndHooks()
{
    // qInstallMessageHandler() returns the handler it replaces, and that is the only way to read
    // the current one. The first call saves the old handler, the second puts it back and yields
    // the one redirectDebugToFile() installed, so the test leaves the handler as it found it.
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    redirectDebugToFile();
    const QtMessageHandler installed = qInstallMessageHandler(before);
    QVERIFY(installed == &Logger::messageHandler);

    MessageLog log;
    // These go through the engine's own entry points, one for each hook, and so show that all
    // three callbacks were set.
    writeDownloadLog(DownloadLogLevel::Warning, "[Download] through the engine");
    QCOMPARE(log.lines(), QStringList{QStringLiteral("W [Download] through the engine")});
    QCOMPARE(urlPathWithoutHostForHash("https://a.example.com/x/y.pak?q=1"), std::string("/x/y.pak"));
    QCOMPARE(translateDownloadText("Global", "Cancel"), std::string("Abbrechen"));
}

void TestLogSetup::startupBanner()
{
    m_env.setSettings({{QStringLiteral("launchServerPrimaryUrl"), QStringLiteral("https://primary.example.com")},
                       {QStringLiteral("launchServerBackupUrl"), QStringLiteral("https://backup.example.com")}});
    // The settings just written take effect in launcher_core only after a reload; the same pair of
    // calls at the end clears them for later tests.
    launcher_core::settings::reload();
    CommonSDKTools::initUdid(QStringLiteral("banner-test-udid"));

    MessageLog log;
    logStartupBanner(QStringLiteral("de_DE"));
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 1);

    // The arguments depend on how the test was started, so the expected list is built from them in
    // QDebug's form: a and b give "a", "b" inside QList().
    QStringList quotedArgs;
    for (const QString &argument : QCoreApplication::arguments())
        quotedArgs << QLatin1Char('"') + argument + QLatin1Char('"');
    // The double spaces belong to the format: QDebug adds a space after each item, on top of the
    // one that ends a label. The three values are put in by one arg() call, so a "%1" inside a
    // program argument is not replaced in turn.
    const QString expected =
        QStringLiteral("I [VeldmakLauncherStart] Application Version :  \"1.2.8.2345\" , Udid:  \"%1\"  udid  "
                       "\"banner-test-udid\" , language:  \"de_DE\" , InstallPathKey:  \"VeldmarkLauncherGlobal\" "
                       ", build version:  \"2345\" , DomainUrl:  \"https://primary.example.com\" , "
                       "DomainUrlBackup:  \"https://backup.example.com\" , AppId:  \"veld\" , Env_Name:  "
                       "\"official_global_release\" , Build type:  %2 , args:  QList(%3)")
            .arg(CommonSDKTools::launchId(), QString::fromLatin1(QLibraryInfo::build()), quotedArgs.join(QStringLiteral(", ")));
    QCOMPARE(lines.first(), expected);
    m_env.setSettings({});
    launcher_core::settings::reload();
}

void TestLogSetup::initLoggingWritesEncryptedLocalLog()
{
    initLogging(QStringLiteral("de_DE"));
    QVERIFY(QFileInfo(launcher::logsRootDir()).isDir());
    qInfo() << "log set-up marker";
    // The logger is shut down before its file is read, and the default handler is put back so that
    // later messages do not go to a logger that has ended.
    Logger::instance()->shutdown(false);
    qInstallMessageHandler(nullptr);

    QStringList files;
    QDirIterator it(launcher::mainAppLogDir(), {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext())
        files << it.next();
    // Exactly one file may lie directly in the folder; the iterator does not enter subfolders.
    QCOMPARE(files.size(), 1);
    // The marker must be absent from the raw bytes yet present in the decoded records. Either
    // check alone would pass wrongly: the first for a file that lost the message, the second for
    // one written in plain text.
    QVERIFY(!TestEnvironment::readFile(files.first()).contains("log set-up marker"));
    QString error;
    const QStringList records = LocalLogRecords::read(files.first(), &error);
    QVERIFY2(!records.isEmpty(), qPrintable(error));
    bool found = false;
    // Both conditions must hold for the same record: it opens with "[" and the application name,
    // and it carries the marker.
    for (const QString &record : records)
        found = found || (record.startsWith(QLatin1Char('[') + QCoreApplication::applicationName())
                          && record.contains(QLatin1String("log set-up marker")));
    QVERIFY2(found, qPrintable(records.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLogSetup)
#include "tst_logsetup.moc"

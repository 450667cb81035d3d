/*
 * Checks path rules, the storage lookup, the gzip functions, size texts and the info file readers,
 * several of them against answers that Python works out on its own. One test environment is made
 * at the start and shared by all test functions, so files and variables set by one are seen by the
 * next. The program folder variable has to be set before the first path is asked for, because that
 * answer then holds for the whole process. A test that changes the variable or the settings puts
 * them back for those after it.
 */
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"

#include "launcher_core_settings.h"
#include "platform/PlatformPaths.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

QByteArray python(const QString &code, const QStringList &arguments = {}, const QByteArray &input = {})
{
    return TestEnvironment::runPython(code, arguments, input);
}

// Python's gzip module, both ways, with Base64 on the pipes.
QByteArray pythonGunzip(const QByteArray &data)
{
    // The script's printed Base64 text is decoded here, so callers get the raw bytes; no output
    // from Python becomes an empty array.
    return QByteArray::fromBase64(python(
        "import base64, gzip, sys\nsys.stdout.write(base64.b64encode(gzip.decompress(sys.stdin.buffer.read())).decode())",
        {}, data));
}

QByteArray pythonGzip(const QByteArray &data)
{
    return QByteArray::fromBase64(python(
        "import base64, gzip, sys\nsys.stdout.write(base64.b64encode(gzip.compress(sys.stdin.buffer.read())).decode())",
        {}, data));
}

} // namespace

// The launcher's paths, the volume of a path not made yet, gzip bodies and size texts.
class TestPathData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programPaths();
    void dataFolders();
    void longPathPrefix_data();
    void longPathPrefix();
    void storageOfMissingPath_data();
    void storageOfMissingPath();
    void gzipAgainstPython_data();
    void gzipAgainstPython();
    void gzipRefusals();
    void gzipInflateCap();
    void formatByteSize_data();
    void formatByteSize();
    void passThroughReaders();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPathData::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    // Before the first read: the configuration path is fixed for the process.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env->path("root/1.2.8.2345")));
}

void TestPathData::programPaths()
{
    QCOMPARE(PlatformPaths::programDir(), m_env->path("root/1.2.8.2345"));
    QCOMPARE(NxSDKTools::appConfFilePath(), m_env->path("root/1.2.8.2345/app.conf.dat"));
    // The settings class and the tools must name the same configuration file, or one would write
    // what the other does not read.
    QCOMPARE(NxSDKSetting::confFilePath(), NxSDKTools::appConfFilePath());
    // The install root is the parent of the versioned program folder: root/1.2.8.2345 gives root.
    QCOMPARE(NxSDKTools::installRootDir(), m_env->path("root"));
    // Fixed at the first call, whatever the variable says later.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env->path("elsewhere")));
    QCOMPARE(NxSDKTools::appConfFilePath(), m_env->path("root/1.2.8.2345/app.conf.dat"));
    // Puts the variable back, since the process and its environment are shared with the tests that
    // follow.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env->path("root/1.2.8.2345")));
}

void TestPathData::dataFolders()
{
    QCOMPARE(NxSDKTools::roamingAppDataDir(), m_env->path("appdata"));
    QCOMPARE(NxSDKSetting::appDataDir(), m_env->path("appdata/VeldmarkLauncherGlobal"));
    QCOMPARE(NxSDKSetting::templateDir(), m_env->path("appdata/VeldmarkLauncherGlobal/template"));
}

void TestPathData::longPathPrefix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("stripped");
    // Adding the prefix changes nothing here: the "added" column equals the input in every row.
    QTest::newRow("plain path") << "/games/Veldmark/Binaries" << "/games/Veldmark/Binaries"
                                << "/games/Veldmark/Binaries";
    // Without the C++ escapes the path is \\?\/games/Veldmark. Stripping takes off the first four
    // characters and leaves /games/Veldmark.
    QTest::newRow("with prefix") << "\\\\?\\/games/Veldmark" << "\\\\?\\/games/Veldmark" << "/games/Veldmark";
    // The same four characters further inside belong to a name and must stay.
    QTest::newRow("prefix only at the start") << "/games/\\\\?\\x" << "/games/\\\\?\\x" << "/games/\\\\?\\x";
    QTest::newRow("empty") << "" << "" << "";
}

void TestPathData::longPathPrefix()
{
    QFETCH(QString, path);
    QFETCH(QString, added);
    QFETCH(QString, stripped);
    QCOMPARE(NxSDKTools::addLongPathPrefix(path), added);
    QCOMPARE(NxSDKTools::stripLongPathPrefix(path), stripped);
}

void TestPathData::storageOfMissingPath_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("below");
    // The environment can be used in this data function because initTestCase has already run when
    // QtTest asks for the rows.
    QTest::newRow("under the test root") << m_env->path("games") << "not/made/yet/Veldmark";
    // Folders cannot be made under /proc, so the lookup has to climb to an existing parent and
    // cannot get there by creating the path.
    QTest::newRow("under /proc") << "/proc" << "no-such-entry/deeper/still";
    QTest::newRow("under /dev/shm") << "/dev/shm" << "veldmark-missing/a/b";
}

void TestPathData::storageOfMissingPath()
{
    QFETCH(QString, existing);
    QFETCH(QString, below);
    // mkpath also succeeds when the folder is already there. Systems without the folder skip the
    // row instead of failing it.
    if (!QDir().mkpath(existing) || !QFileInfo(existing).isDir())
        QSKIP("folder not available here");
    const QString missing = existing + '/' + below;
    // The mount point above the deepest existing folder, as Python finds it in the mount table
    // (bind mounts of one device included).
    const QString mount = QString::fromUtf8(python(
        "import os, re, sys\np = os.path.realpath(sys.argv[1])\nbest = '/'\n"
        "for line in open('/proc/self/mountinfo'):\n"
        "    m = re.sub(r'\\\\([0-7]{3})', lambda g: chr(int(g.group(1), 8)), line.split()[4])\n"
        "    if (p == m or p.startswith(m.rstrip('/') + '/')) and len(m) > len(best):\n"
        "        best = m\n"
        "print(best)",
        {existing}));
    // The script starts from "/" and keeps the longest mount point that contains the folder, so an
    // empty text means that Python gave no answer.
    QVERIFY(!mount.isEmpty());
    const QStorageInfo storage = NxSDKTools::storageInfoForPath(missing);
    QVERIFY(storage.isValid());
    QCOMPARE(storage.rootPath(), mount);
    // The lookup must not create anything: the first part of the missing path, such as "not" in
    // "not/made/yet/Veldmark", must still be absent.
    QVERIFY(!QFileInfo::exists(existing + '/' + below.section('/', 0, 0)));
}

void TestPathData::gzipAgainstPython_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << QStringLiteral("{\"urls\":[\"https://cdn.example/a.pak\"]}");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße, 世界 ✓");
    // The product is taken first, then the remainder: i = 13 gives 102947 and so 2944. The numbers
    // jump about, which makes the text less repetitive. The largest product, about 317 million,
    // fits an int, and the whole text is about 1.2 MB.
    QString large;
    for (int i = 0; i < 40000; ++i)
        large += QStringLiteral("line %1 of a long manifest\n").arg(i * 7919 % 100003);
    QTest::newRow("several inflate steps") << large;
}

void TestPathData::gzipAgainstPython()
{
    QFETCH(QString, text);
    const QByteArray utf8 = text.toUtf8();
    const QByteArray compressed = NxSDKTools::gzipCompress(text);
    // These two bytes open a gzip stream. Output with a zlib header or as raw deflate data would
    // fail here.
    QVERIFY(compressed.startsWith("\x1f\x8b"));
    // Each direction is first checked against Python. A round trip through the two functions alone
    // would miss a mistake that both make in the same way.
    QCOMPARE(pythonGunzip(compressed), utf8);
    const QByteArray fromPython = pythonGzip(utf8);
    // An empty answer from Python would say nothing about the decompressor, so the test stops here
    // in that case.
    QVERIFY(!fromPython.isEmpty());
    QCOMPARE(NxSDKTools::gzipDecompress(fromPython), utf8);
    QCOMPARE(NxSDKTools::gzipDecompress(compressed), utf8);
}

void TestPathData::gzipRefusals()
{
    // Empty input gives empty output in both directions. As refusals are empty too, a caller
    // cannot tell the two apart by the result.
    QVERIFY(NxSDKTools::gzipCompress(QString()).isEmpty());
    QVERIFY(NxSDKTools::gzipDecompress(QByteArray()).isEmpty());
    QVERIFY(NxSDKTools::gzipDecompress("not a gzip stream at all").isEmpty());
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("entry %1;").arg(i);
    const QByteArray whole = pythonGzip(text.toUtf8());
    // Makes sure the stream is long enough for the cuts below to remove part of it and leave a
    // plausible beginning.
    QVERIFY(whole.size() > 100);
    // Cut short: nothing, not the part inflated so far.
    QVERIFY(NxSDKTools::gzipDecompress(whole.left(whole.size() / 2)).isEmpty());
    // A gzip stream ends with a checksum and a length of four bytes each. This cut takes only the
    // length, so all the data is there and the stream must still be refused as incomplete.
    QVERIFY(NxSDKTools::gzipDecompress(whole.left(whole.size() - 4)).isEmpty());
}

void TestPathData::gzipInflateCap()
{
    // The new limit takes effect through the reload; setSettings and reload go together here and
    // again when the limit is put back.
    m_env->setSettings({{"gzipInflateLimitBytes", "100000"}});
    launcher_core::settings::reload();
    // The limit is inclusive: 100000 bytes out are accepted and 100001 are refused.
    const QByteArray atLimit(100000, 'z');
    const QByteArray pastLimit(100001, 'z');
    const QByteArray bomb(20 * 1024 * 1024, '\0');
    // All results are gathered while the low limit holds and compared after it is reset. A failing
    // check leaves the function at once, so checking earlier could leave the low limit in place
    // for later tests.
    const QByteArray atLimitResult = NxSDKTools::gzipDecompress(pythonGzip(atLimit));
    const QByteArray pastLimitResult = NxSDKTools::gzipDecompress(pythonGzip(pastLimit));
    const QByteArray bombGz = pythonGzip(bomb);
    const QByteArray bombResult = NxSDKTools::gzipDecompress(bombGz);
    m_env->setSettings({});
    launcher_core::settings::reload();
    QCOMPARE(atLimitResult, atLimit);
    QVERIFY(pastLimitResult.isEmpty());
    // The compressed form is itself below the limit, which shows that the refusal depends on the
    // inflated size and not on the size of the input.
    QVERIFY(bombGz.size() < 100000);
    QVERIFY(bombResult.isEmpty());
    // The default cap lets the 20 MiB stream through.
    QCOMPARE(NxSDKTools::gzipDecompress(bombGz).size(), bomb.size());
}

void TestPathData::formatByteSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    // The unit changes at exactly 1024, and from KB on two decimals are shown; plain bytes have
    // none.
    QTest::newRow("1024") << qint64(1024) << "1.00KB";
    QTest::newRow("1536") << qint64(1536) << "1.50KB";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.00MB";
    QTest::newRow("2^30") << (qint64(1) << 30) << "1.00GB";
    // 5637144576 divided by 1073741824 is exactly 5.25, so no rounding is involved.
    QTest::newRow("5.25 GiB") << qint64(5637144576LL) << "5.25GB";
    // A negative count stays in bytes with its sign and is not scaled.
    QTest::newRow("negative") << qint64(-5) << "-5B";
}

void TestPathData::formatByteSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(NxSDKTools::formatByteSize(bytes), text);
}

void TestPathData::passThroughReaders()
{
    // A hashed info file made by Python: the array text, a line feed, its SHA-256.
    const QString path = m_env->path("info.dat");
    python("import hashlib, sys\ntext = '[{\"gamePath\":\"/games/veld\"},{\"n\":3}]'\n"
           "open(sys.argv[1], 'w').write(text + '\\n' + hashlib.sha256(text.encode()).hexdigest())",
           {path});
    // Confirms that the script did write the file, so that a failure below points to the readers.
    QVERIFY(QFileInfo::exists(path));
    // The key is looked up inside the array, where it stands in the first of the two objects.
    QCOMPARE(NxSDKTools::getInfoByString(path, "gamePath"), QStringLiteral("/games/veld"));
    QCOMPARE(NxSDKTools::loadJsonFromFile(path).size(), 2);
    // A missing file gives an empty array instead of an error the caller would have to handle.
    QVERIFY(NxSDKTools::loadJsonFromFile(m_env->path("missing.dat")).isEmpty());
}

QTEST_MAIN(TestPathData)
#include "tst_pathdata.moc"

// The demo world's packages and manifests read apart from the generator: every manifest opens
// under the world's key pair into the form the launcher reads, the chunks' digests and sizes
// are those of the served volumes, 7zz unpacks release A's volumes into exactly A's file list,
// and A with B's update applied is exactly B.
#include "dctool/AesManager.h"
#include "TestEnvironment.h"
#include "WorldFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace {

// Builds the same shape as WorldFixture::fileDigests(), path to full MD5, so that a list and a
// folder on disk can be compared directly.
QMap<QString, QString> listed(const QJsonArray &files)
{
    QMap<QString, QString> out;
    for (const QJsonValue &file : files)
        out.insert(file["file_path"].toString(), file["full_md5"].toString());
    return out;
}

// Existing files in the target are overwritten without a question (-y), which lets an update be
// unpacked over an installed release.
bool unpack(const QString &firstVolume, const QString &target)
{
    QProcess sevenZip;
    sevenZip.start("7zz", {"x", "-y", "-bd", "-o" + target, firstVolume});
    return sevenZip.waitForFinished(120000) && sevenZip.exitCode() == 0;
}

} // namespace

// The world is generated once in initTestCase(). The tests read it through manifest() and cdn()
// and unpack into folders of their own, so they leave the served files as they were.
class TestWorldFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manifestsOpenUnderTheWorldsPair_data();
    void manifestsOpenUnderTheWorldsPair();
    void chunksMatchTheVolumes_data();
    void chunksMatchTheVolumes();
    void volumesUnpackToTheFileList();
    void updateTurnsAIntoB();
    void listsNameEveryFileOnce_data();
    void listsNameEveryFileOnce();

private:
    // Gives an empty object when the file is absent or has members besides "encryptData", so the
    // comparisons in the tests fail instead of reading a wrong form.
    QJsonObject manifest(const QString &relative) const;
    QString cdn(const QString &relative) const { return m_env.path("world/cdn/" + relative); }

    TestEnvironment m_env;
    // Must be filled before manifest() is called, since the key pair comes from it.
    QJsonObject m_index;
};

void TestWorldFormats::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(WorldFixture::generate(m_env.path("world")));
    m_index = WorldFixture::readIndex(m_env.path("world"));
    QVERIFY(!m_index.isEmpty());
}

// The manifest inside a served file's "encryptData", decrypted with the world's pair.
QJsonObject TestWorldFormats::manifest(const QString &relative) const
{
    const QJsonObject outer = QJsonDocument::fromJson(TestEnvironment::readFile(cdn(relative))).object();
    if (outer.keys() != QStringList{"encryptData"})
        return {};
    // Both halves of the pair stand in one text, split at the comma.
    const QStringList pair = m_index.value("keys")["aesOpenApi"].toString().split(',');
    const AesManager aes(pair.value(0).toStdString(), pair.value(1).toStdString());
    const std::vector<unsigned char> plain = aes.decrypt(outer["encryptData"].toString().toStdString());
    return QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(plain.data()), int(plain.size())))
        .object();
}

void TestWorldFormats::manifestsOpenUnderTheWorldsPair_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("members");
    // The expected members are in alphabetical order, because QJsonObject::keys() returns them
    // sorted.
    QTest::newRow("A full") << "game/A/full_encrypt.json" << QStringList{"full_package"};
    QTest::newRow("A files") << "game/A/files_encrypt.json" << QStringList{"files"};
    QTest::newRow("B full") << "game/B/full_encrypt.json" << QStringList{"full_package"};
    QTest::newRow("B files") << "game/B/files_encrypt.json" << QStringList{"files"};
    QTest::newRow("B from A") << "game/B/from-A_encrypt.json"
                              << QStringList{"added", "deleted", "delta_zip", "modified"};
}

void TestWorldFormats::manifestsOpenUnderTheWorldsPair()
{
    QFETCH(QString, file);
    QFETCH(QStringList, members);
    QCOMPARE(manifest(file).keys(), members);
    // The launcher asks for "full.json" and finds the encrypted one: no plain file is served.
    QVERIFY(!QFileInfo::exists(cdn(QString(file).replace("_encrypt", ""))));
    // The path is split at slashes and counted from 0: "game/A/full_encrypt.json" gives "A".
    const QString release = file.section('/', 1, 1);
    // The update manifest "from-A_encrypt.json" matches neither ending, so its kind is empty and
    // the comparison with the index is skipped.
    const QString kind = file.endsWith("files_encrypt.json") ? "files" : file.endsWith("full_encrypt.json") ? "full" : "";
    if (!kind.isEmpty())
        QCOMPARE(m_index.value("releases")[release]["manifests"][kind]["md5"].toString(), WorldFixture::fullMd5(cdn(file)));
}

void TestWorldFormats::chunksMatchTheVolumes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("A") << "game/A/full_encrypt.json" << "full_package" << "veldmark-A.7z.";
    QTest::newRow("B") << "game/B/full_encrypt.json" << "full_package" << "veldmark-B.7z.";
    QTest::newRow("B from A") << "game/B/from-A_encrypt.json" << "delta_zip" << "veldmark-B-from-A.7z.";
}

void TestWorldFormats::chunksMatchTheVolumes()
{
    QFETCH(QString, file);
    QFETCH(QString, path);
    QFETCH(QString, prefix);
    const QJsonArray chunks = manifest(file).value(path)["chunks"].toArray();
    // At least two volumes are required, so that numbering and order are really put to the test.
    QVERIFY(chunks.size() >= 2);
    const QString release = file.section('/', 1, 1);
    // The prefix ends in a dot after "7z", which keeps B's full volumes apart from
    // "veldmark-B-from-A.7z." in the same folder.
    const QStringList served = QDir(cdn("game/" + release + "/chunks")).entryList({prefix + "*"}, QDir::Files, QDir::Name);
    // Equal counts, together with the names checked below, mean that no served volume goes
    // unlisted.
    QCOMPARE(served.size(), chunks.size());
    for (int i = 0; i < chunks.size(); ++i) {
        const QJsonObject chunk = chunks[i].toObject();
        // Volumes are numbered from 1 with three digits: index 0 gives ".001" and index 9 gives
        // ".010".
        const QString name = prefix + QStringLiteral("%1").arg(i + 1, 3, 10, QChar('0'));
        QCOMPARE(chunk["filename"].toString(), name);
        QCOMPARE(chunk["url"].toString(), "/game/" + release + "/chunks/" + name);
        const QString volume = cdn("game/" + release + "/chunks/" + name);
        // "md5" covers just the first and last MiB while "full_md5" covers the whole file; for a
        // volume of up to 1 MiB the two are equal.
        QCOMPARE(chunk["md5"].toString(), WorldFixture::headTailMd5(volume));
        QCOMPARE(chunk["full_md5"].toString(), WorldFixture::fullMd5(volume));
        QCOMPARE(chunk["size"].toInteger(), QFileInfo(volume).size());
    }
}

void TestWorldFormats::volumesUnpackToTheFileList()
{
    const QString target = m_env.path("unpacked-A");
    QVERIFY(unpack(cdn("game/A/chunks/veldmark-A.7z.001"), target));
    // Comparing whole maps catches missing, extra and altered files at once.
    QCOMPARE(WorldFixture::fileDigests(target), listed(manifest("game/A/full_encrypt.json").value("full_package")["files"].toArray()));
    // Digests don't cover permissions, so the executable bit needs its own check.
    QVERIFY(QFileInfo(target + "/VeldmarkClient").isExecutable());
}

void TestWorldFormats::updateTurnsAIntoB()
{
    const QString target = m_env.path("updated");
    QVERIFY(unpack(cdn("game/A/chunks/veldmark-A.7z.001"), target));
    const QJsonObject delta = manifest("game/B/from-A_encrypt.json");
    // The update goes over A's tree, so A has to be unpacked first. An archive can add and replace
    // files but not remove them, which is why the deleted ones are handled one by one afterwards.
    QVERIFY(unpack(cdn("game/B/chunks/veldmark-B-from-A.7z.001"), target));
    // remove() fails on a file that isn't there, so each deletion has to name a file present in
    // the tree.
    for (const QJsonValue &gone : delta["deleted"].toArray())
        QVERIFY(QFile::remove(target + '/' + gone["file_path"].toString()));
    QCOMPARE(WorldFixture::fileDigests(target), listed(manifest("game/B/files_encrypt.json")["files"].toArray()));
    // Makes sure that the update really contains a deletion and the loop above did not run empty.
    QCOMPARE(delta["deleted"].toArray().size(), 1);
}

void TestWorldFormats::listsNameEveryFileOnce_data()
{
    QTest::addColumn<QString>("release");
    QTest::newRow("A") << "A";
    QTest::newRow("B") << "B";
}

void TestWorldFormats::listsNameEveryFileOnce()
{
    QFETCH(QString, release);
    const QJsonArray files = manifest("game/" + release + "/files_encrypt.json")["files"].toArray();
    QSet<QString> seen;
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        const QString path = file["file_path"].toString();
        // Checked before the insert, since a set would silently swallow the duplicate.
        QVERIFY2(!seen.contains(path), qPrintable(path));
        seen.insert(path);
        const QString served = cdn("game/" + release + "/files/" + path);
        QCOMPARE(file["url"].toString(), "/game/" + release + "/files/" + path);
        QCOMPARE(file["full_md5"].toString(), WorldFixture::fullMd5(served));
        QCOMPARE(file["md5"].toString(), WorldFixture::headTailMd5(served));
        // toInteger() keeps the size as a 64-bit number, as QFileInfo::size() does.
        QCOMPARE(file["size"].toInteger(), QFileInfo(served).size());
    }
    const QMap<QString, QString> tree = WorldFixture::fileDigests(cdn("game/" + release + "/files"));
    // The loop shows that each listed file is served; this shows the reverse, that no file in the
    // folder is missing from the list.
    QCOMPARE(seen, QSet<QString>(tree.keyBegin(), tree.keyEnd()));
}

QTEST_GUILESS_MAIN(TestWorldFormats)
#include "world_formats.moc"

// The demo world bound to its servers' origins: the launch server's game-data answers per served
// release and installed base, the template's assets with MD5s and proofs checked here, and every
// address in what bind wrote on 127.0.0.1.
#include "dctool/AesManager.h"
#include "TestEnvironment.h"
#include "WorldFixture.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Both origins are handed to bind and then expected in its answers. They share one host and differ
// in scheme and port.
const QString kHttps = QStringLiteral("https://127.0.0.1:4431");
const QString kHttp = QStringLiteral("http://127.0.0.1:8081");

QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(TestEnvironment::readFile(path)).object();
}

// "<key>/<language>" -> text of a translation table's XML.
QMap<QString, QString> tableTexts(const QString &xml)
{
    QMap<QString, QString> texts;
    QXmlStreamReader reader(xml);
    QString key;
    // A "translation" element sets the key, and each element after it is taken as a language:
    // <en_US>Play</en_US> under key "start game" becomes "start game/en_US" -> "Play". Elements
    // before the first key, such as the root, are passed over.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("translation"))
            key = reader.attributes().value("key").toString();
        else if (!key.isEmpty())
            texts.insert(key + '/' + reader.name().toString(), reader.readElementText());
    }
    // A table that breaks off in the middle gives an empty map, so a partial read can't pass for a
    // whole one.
    return reader.hasError() ? QMap<QString, QString>() : texts;
}

} // namespace

// initTestCase() generates and binds one world, and the tests then only read it, so they don't
// depend on each other's order.
class TestWorldBind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gameDataFollowsReleaseAndBase_data();
    void gameDataFollowsReleaseAndBase();
    void templateAssetsCarryTheirProofs();
    void windowsKeepOneOfThree();
    void everyAddressIsLocal();
    void translationDiffersOnlyInTheMarkedTexts();

private:
    // The path of a file below the folder that holds bind's output.
    QString bound(const QString &relative) const { return m_env.path("world/bound/" + relative); }
    QString served(const QString &url) const;

    TestEnvironment m_env;
    // The world's index, read once after bind; the tests take keys and the reference time from it.
    QJsonObject m_index;
};

// bind works on the folder that generate has just filled, so the order is fixed. If a check fails
// here, Qt Test skips the test functions.
void TestWorldBind::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(WorldFixture::generate(m_env.path("world")));
    QVERIFY(WorldFixture::runWorld({"bind", "--world", m_env.path("world"), "--content", kHttps, "--content-http", kHttp}));
    m_index = WorldFixture::readIndex(m_env.path("world"));
}

// The file a content-host address names: the world's own files first, then the bound ones.
QString TestWorldBind::served(const QString &url) const
{
    const QString path = QUrl(url).path();
    const QString own = m_env.path("world/cdn" + path);
    return QFileInfo::exists(own) ? own : bound("cdn" + path);
}

// The key joins the served release to the installed version, or to "none". Only B over A expects
// the incremental manifest; an installed version equal to the served one needs no update but still
// names the full manifest.
void TestWorldBind::gameDataFollowsReleaseAndBase_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<QString>("manifest");
    QTest::newRow("A, nothing installed") << "A@none" << "1.0.1.101" << true << "FULL" << "/game/A/full.json";
    QTest::newRow("A, A installed") << "A@1.0.1.101" << "1.0.1.101" << false << "FULL" << "/game/A/full.json";
    QTest::newRow("B, nothing installed") << "B@none" << "1.0.2.112" << true << "FULL" << "/game/B/full.json";
    QTest::newRow("B over A") << "B@1.0.1.101" << "1.0.2.112" << true << "INCREMENTAL" << "/game/B/from-A.json";
    QTest::newRow("B, B installed") << "B@1.0.2.112" << "1.0.2.112" << false << "FULL" << "/game/B/full.json";
}

void TestWorldBind::gameDataFollowsReleaseAndBase()
{
    QFETCH(QString, key);
    QFETCH(QString, version);
    QFETCH(bool, needUpdate);
    QFETCH(QString, strategy);
    QFETCH(QString, manifest);
    const QJsonObject data = readObject(bound("launch/api/v2/launch/getGameDataV7/" + key + ".json"));
    QCOMPARE(data["version"]["current"].toString(), version);
    QCOMPARE(data["version"]["needUpdateMainPackage"].toBool(), needUpdate);
    QCOMPARE(data["updateStrategy"]["type"].toString(), strategy);
    const QJsonObject diff = data["diffManifest"].toObject();
    // An empty address in the diff manifest means that there is no incremental path, so the full
    // package is the one to check. For "B over A" the diff is chosen and must lead to
    // /game/B/from-A.json.
    const QJsonObject selected = diff["manifestFileUrl"].toString().isEmpty() ? data["fullPackageManifest"].toObject() : diff;
    QCOMPARE(QUrl(selected["manifestFileUrl"].toString()).path(), manifest);
    // The launcher asks for "<name>_encrypt.json"; its MD5 is the one announced.
    const QString file = served(selected["manifestFileUrl"].toString().replace(".json", "_encrypt.json"));
    QCOMPARE(selected["manifestFileMd5"].toString(), WorldFixture::fullMd5(file));
    const QJsonObject list = data["fileListManifest"].toObject();
    // The file list's address is used as it stands, without the "_encrypt" replacement made for
    // the package manifest.
    QCOMPARE(list["manifestFileMd5"].toString(), WorldFixture::fullMd5(served(list["manifestFileUrl"].toString())));
    // Array comparison heeds order, so the HTTPS origin must come first.
    QCOMPARE(data["mainPackageCdnNodes"].toArray(), (QJsonArray{kHttps, kHttp}));
    // The map is keyed by host without port, so the two origins share one entry.
    QCOMPARE(data["cdnAuthMap"].toObject(), (QJsonObject{{"127.0.0.1", true}}));
}

void TestWorldBind::templateAssetsCarryTheirProofs()
{
    const QJsonObject reply = readObject(bound("launch/api/v2/template/getCurrentVersionV2.json"));
    QCOMPARE(reply["zipFileName"].toString(), QStringLiteral("vm_demo_template_1.zip"));
    QVERIFY(QFileInfo::exists(served(reply["cdnPath"].toString())));
    QCOMPARE(reply["manifestJsonHash"].toString(), WorldFixture::fullMd5(bound("template/manifest.json")));

    // The key's characters are used directly as the HMAC key bytes, without hex or base64
    // decoding; hence the length check on the text.
    const QByteArray key = m_index.value("keys")["contentAssetProofKey"].toString().toLatin1();
    QCOMPARE(key.size(), 48);
    const QString text = QString::fromUtf8(TestEnvironment::readFile(bound("template/manifest.json")));
    // The pattern runs over the raw text, so it finds an asset only if cdn, local, md5 and hash
    // follow each other in this order.
    const QRegularExpression asset("\"cdn\": \"([^\"]+)\",\\s*\"local\": \"([^\"]+)\",\\s*\"md5\": \"([0-9a-f]{32})\","
                                   "\\s*\"hash\": \"([0-9a-f]{64})\"");
    int assets = 0;
    for (auto it = asset.globalMatch(text); it.hasNext(); ++assets) {
        const QRegularExpressionMatch match = it.next();
        QCOMPARE(WorldFixture::fullMd5(served(match.captured(1))), match.captured(3));
        // The proof is an HMAC-SHA256 over the 32 hex characters of the MD5, not over its 16 raw
        // bytes.
        QCOMPARE(QMessageAuthenticationCode::hash(match.captured(3).toLatin1(), key, QCryptographicHash::Sha256).toHex(),
                 match.captured(4).toLatin1());
    }
    // Without a lower bound the test would pass even if the pattern matched nothing.
    QVERIFY(assets > 30);
}

void TestWorldBind::windowsKeepOneOfThree()
{
    // The time comes from the index and not from the clock, so the result doesn't depend on the
    // day the test runs.
    const qint64 now = qint64(m_index["epochMs"].toDouble());
    const QJsonArray items = readObject(bound("template/manifest.json")).value("modules")["active"].toArray();
    int windowed = 0;
    int open = 0;
    for (const QJsonValue &item : items) {
        // Items without a start time have no window and are left out of both counts.
        if (!item.toObject().contains("startTime"))
            continue;
        ++windowed;
        const qint64 start = qint64(item["startTime"].toDouble());
        const bool ends = item.toObject().contains("endTime");
        // The start belongs to the window and the end doesn't. With now at 100, a window from 100
        // to 200 is open and one from 50 to 100 is closed; without an end it stays open.
        open += start <= now && (!ends || now < qint64(item["endTime"].toDouble())) ? 1 : 0;
    }
    QCOMPARE(windowed, 3);
    QCOMPARE(open, 1);
}

void TestWorldBind::everyAddressIsLocal()
{
    const QRegularExpression address("(?:https?://|(?:Host|Address)=)([^/:\"\\s;]+)");
    int found = 0;
    QDirIterator it(bound(""), {"*.json", "*.ini", "*.conf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString text = QString::fromUtf8(TestEnvironment::readFile(file));
        for (auto match = address.globalMatch(text); match.hasNext(); ++found) {
            const QString host = match.next().captured(1);
            QVERIFY2(host == "127.0.0.1", qPrintable(file + ": " + host));
        }
    }
    // Guards against a pass in which no files or addresses were found.
    QVERIFY(found > 50);
}

// The served translation data opens under the world's pair into the built-in catalogue with
// " (demo)" after two English texts, and nothing else changed.
void TestWorldBind::translationDiffersOnlyInTheMarkedTexts()
{
    const QJsonObject answer = readObject(bound("launch/api/v2/localization/getCurrentVersion.json"));
    // keys() is sorted, so this checks the exact set of members whatever their order in the file.
    QCOMPARE(answer.keys(), (QStringList{"cdnUrl", "version"}));
    QCOMPARE(answer["version"].toString(), QStringLiteral("demo-1"));
    QCOMPARE(answer["cdnUrl"].toString(), kHttps + "/lang/demo-1.dat");
    const QByteArray sealed = TestEnvironment::readFile(served(answer["cdnUrl"].toString()));
    QVERIFY(!sealed.isEmpty());
    QVERIFY(!sealed.contains('\n'));

    // The index holds the pair as one text with a comma between its two parts, passed on in that
    // order.
    const QStringList pair = m_index.value("keys")["aesOpenApi"].toString().split(',');
    const AesManager aes(pair.value(0).toStdString(), pair.value(1).toStdString());
    const std::vector<unsigned char> plain = aes.decrypt(sealed.toStdString());
    // The decrypted bytes are taken with their explicit length, as a vector has no terminating
    // zero.
    const QMap<QString, QString> downloaded =
        tableTexts(QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size())));
    const QMap<QString, QString> builtIn = tableTexts(QString::fromUtf8(
        TestEnvironment::readFile(TestEnvironment::sourceDir() + "/base/translation/catalogue/translations.xml")));
    QVERIFY(builtIn.size() > 1000);
    // With equal key sets, the loop over the built-in table also covers each downloaded text.
    QCOMPARE(downloaded.keys(), builtIn.keys());
    QStringList changed;
    for (auto it = builtIn.begin(); it != builtIn.end(); ++it) {
        if (downloaded.value(it.key()) == it.value())
            continue;
        changed << it.key();
        QCOMPARE(downloaded.value(it.key()), it.value() + " (demo)");
    }
    // QMap iterates in key order, so the changed keys arrive sorted and the expected list must be
    // sorted too.
    QCOMPARE(changed, (QStringList{"get game/en_US", "start game/en_US"}));
}

QTEST_GUILESS_MAIN(TestWorldBind)
#include "world_bind.moc"

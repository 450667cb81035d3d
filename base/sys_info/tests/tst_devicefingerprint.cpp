// The hardware fingerprint (normalisation, text, seal, collection from fixture DMI trees) and
// the device-id state token with the id derived from it. Expected digests were computed with
// python's hashlib over the texts shown.
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdPayload.h"

#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets the struct travel through QTest::addColumn and QFETCH, which store values as variants.
Q_DECLARE_METATYPE(UniqueDeviceFingerprint)

namespace {

// Mixed case and a braced processor name, so that the expected digests come out right just when
// the fields are normalised first.
const UniqueDeviceFingerprint kBasic{QStringLiteral("ABC-1"), QStringLiteral("Board Co"), QStringLiteral("X1"),
                                     QStringLiteral("{CPU Z}")};
const QString kBasicSeal = QStringLiteral("31cb47b000a988dc1ac90831827189756dadd8e141986d0ef461e4b279ad788f");
// The first 36 digits of kBasicSeal: seal and standard id hash the same fingerprint text, and the
// id is cut short.
const QString kBasicStandardId = QStringLiteral("31cb47b000a988dc1ac90831827189756dad");
const QString kSalt = QStringLiteral("0b7f3a52-9c41-4e8d-a1b2-3c4d5e6f7a80");
// Hashed over the same text followed by the byte 0x1E and the salt, so it shares nothing visible
// with the standard id.
const QString kBasicInstanceId = QStringLiteral("5bfaf21efedfca19034629e99b87254e118f");

// A token made by hand from a JSON text, independent of the writer under test.
QString token(const QByteArray &json, bool padded = false)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(json.toBase64(options));
}

// The same kind of token with "=" padding: trailing blanks (ignored by JSON) are added until
// the encoding needs padding.
QString paddedToken(QByteArray json)
{
    // Base64 needs padding just when the length is not a multiple of 3, so at most one blank is
    // added: 300 bytes become 301, and the encoding ends in "==".
    while (json.size() % 3 == 0)
        json += ' ';
    const QString padded = token(json, true);
    Q_ASSERT(padded.endsWith(QLatin1Char('=')));
    return padded;
}

QByteArray stateJson(const QByteArray &v, const QByteArray &mode, const QByteArray &salt, const QByteArray &fp,
                     const UniqueDeviceFingerprint &snap)
{
    // Plain concatenation without escaping, so the values must not contain quotes or backslashes.
    // The version is inserted unquoted, which lets a row pass a number or, with its own quotes, a
    // string.
    return "{\"v\":" + v + ",\"mode\":\"" + mode + "\",\"salt\":\"" + salt + "\",\"fp\":\"" + fp + "\",\"uuid\":\""
        + snap.uuid.toUtf8() + "\",\"boardManufacturer\":\"" + snap.boardManufacturer.toUtf8()
        + "\",\"boardProduct\":\"" + snap.boardProduct.toUtf8() + "\",\"cpuName\":\"" + snap.cpuName.toUtf8() + "\"}";
}

} // namespace

// Covers the path from raw hardware fields to the id in the order it is built: normalising, text
// and seal, collection, then the token and its resolution. Most tests pass fingerprints in
// directly; liveIsCached() is the one that touches the process-wide cache and needs to be its
// first user.
class TestDeviceFingerprint : public QObject
{
    Q_OBJECT

private slots:
    void normalize_data();
    void normalize();
    void textAndSeal_data();
    void textAndSeal();
    void completeness();
    void partialMatch_data();
    void partialMatch();
    void cpuName_data();
    void cpuName();
    void collectFromFixture_data();
    void collectFromFixture();
    void sameFingerprintWhateverThePrivilege();
    void liveIsCached();

    void ids();
    void stateRoundTrip();
    void parse_data();
    void parse();
    void parseFailureLeavesRecord();
    void resolveForState_data();
    void resolveForState();
};

void TestDeviceFingerprint::normalize_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Blanks inside the value and its letter case survive; lower-casing happens later, when the
    // text is built.
    QTest::newRow("trim") << " Abc  D " << "Abc  D";
    // Trimmed twice: once to find the braces at the ends, and again for the blanks they enclosed.
    QTest::newRow("braces") << " { X y } " << "X y";
    // Braces are removed as a pair, so one on its own belongs to the value.
    QTest::newRow("only open") << "{abc" << "{abc";
    QTest::newRow("only close") << "abc}" << "abc}";
    QTest::newRow("empty braces") << "{}" << "";
    // One character is first and last at once; it must not be taken for a pair.
    QTest::newRow("single brace") << "{" << "{";
    QTest::newRow("one level only") << "{{a}}" << "{a}";
    QTest::newRow("empty") << "" << "";
}

void TestDeviceFingerprint::normalize()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(normalizeFingerprintField(in), out);
}

void TestDeviceFingerprint::textAndSeal_data()
{
    QTest::addColumn<UniqueDeviceFingerprint>("fp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("seal");
    // The text shows the normalisation at work: "ABC-1" becomes abc-1 and "{CPU Z}" becomes cpu z,
    // while the field names keep their case.
    QTest::newRow("basic") << kBasic << "v=1|uuid=abc-1|boardManufacturer=board co|boardProduct=x1|cpuName=cpu z"
                           << kBasicSeal;
    // Different raw spelling, same text and so the same seal: firmware that changes case or braces
    // does not change the identity.
    QTest::newRow("braces and case fold together")
        << UniqueDeviceFingerprint{"{abc-1}", " BOARD CO ", "x1", "cpu z"}
        << "v=1|uuid=abc-1|boardManufacturer=board co|boardProduct=x1|cpuName=cpu z" << kBasicSeal;
    // Lower-casing has to reach beyond ASCII, Ω to ω for instance, while ß stays as it is. An
    // ASCII-only conversion would give another seal.
    QTest::newRow("unicode lower-casing")
        << UniqueDeviceFingerprint{QString::fromUtf8("ÄÖ-1"), QString::fromUtf8("Straße GmbH"), QString::fromUtf8("Ω1"),
                                   "Intel(R) Core(TM) i7"}
        << QString::fromUtf8("v=1|uuid=äö-1|boardManufacturer=straße gmbh|boardProduct=ω1|cpuName=intel(r) core(tm) i7")
        << "75e59ae787a4cde76bd4320248ff144e74e7763fe6e7f7a8087196999e47e592";
    // The text is still built, with nothing after "boardProduct=", but the seal is refused.
    // Callers use the empty seal as the sign of an incomplete fingerprint.
    QTest::newRow("one field empty: no seal")
        << UniqueDeviceFingerprint{"ABC-1", "Board Co", "", "CPU Z"}
        << "v=1|uuid=abc-1|boardManufacturer=board co|boardProduct=|cpuName=cpu z" << "";
}

void TestDeviceFingerprint::textAndSeal()
{
    QFETCH(UniqueDeviceFingerprint, fp);
    QFETCH(QString, text);
    QFETCH(QString, seal);
    QCOMPARE(buildFingerprintText(fp), text);
    QCOMPARE(computeFingerprintSeal(fp), seal);
}

void TestDeviceFingerprint::completeness()
{
    QVERIFY(isFingerprintComplete(kBasic));
    QVERIFY(!isFingerprintEmpty(kBasic));
    QVERIFY(isFingerprintEmpty(UniqueDeviceFingerprint{}));
    // One field filled is neither complete nor empty; the two predicates are not opposites.
    const UniqueDeviceFingerprint partial{"", "", "", "cpu"};
    QVERIFY(!isFingerprintComplete(partial));
    QVERIFY(!isFingerprintEmpty(partial));
}

void TestDeviceFingerprint::partialMatch_data()
{
    QTest::addColumn<UniqueDeviceFingerprint>("live");
    QTest::addColumn<bool>("matches");
    // Empty live fields are not compared, so a fingerprint with nothing in it agrees with any
    // snapshot. Callers must check the snapshot itself separately.
    QTest::newRow("empty live") << UniqueDeviceFingerprint{} << true;
    QTest::newRow("subset, other case and braces") << UniqueDeviceFingerprint{"{abc-1}", "", "", "cpu z"} << true;
    // A single contradicting field is enough to refuse.
    QTest::newRow("one field differs") << UniqueDeviceFingerprint{"ABC-2", "", "", ""} << false;
    // Blanks inside a value count, since normalising removes them at the ends alone.
    QTest::newRow("inner blank differs") << UniqueDeviceFingerprint{"", "BoardCo", "", ""} << false;
}

void TestDeviceFingerprint::partialMatch()
{
    QFETCH(UniqueDeviceFingerprint, live);
    QFETCH(bool, matches);
    QCOMPARE(partialFingerprintMatches(live, kBasic), matches);
}

void TestDeviceFingerprint::cpuName_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("name");
    // Names are trimmed before sorting; otherwise " Z " would win, because a blank sorts before A.
    QTest::newRow("sorted first") << QStringList{" Z ", "A"} << "A";
    // B (0x42) comes before a (0x61). Sorting makes the choice independent of the order in which
    // the processors are listed.
    QTest::newRow("case-sensitive order") << QStringList{"a", "B"} << "B";
    QTest::newRow("identical") << QStringList{"X", " X"} << "X";
    // Blank candidates are dropped and not chosen as the smallest, and nothing left gives an empty
    // name.
    QTest::newRow("blanks only") << QStringList{" ", ""} << "";
    QTest::newRow("none") << QStringList{} << "";
}

void TestDeviceFingerprint::cpuName()
{
    QFETCH(QStringList, candidates);
    QFETCH(QString, name);
    QCOMPARE(pickCpuName(candidates), name);
}

void TestDeviceFingerprint::collectFromFixture_data()
{
    QTest::addColumn<QByteArray>("productUuid"); // "-": the file is absent
    QTest::addColumn<QByteArray>("cpuinfo");
    QTest::addColumn<UniqueDeviceFingerprint>("expected");
    // Zeta is listed first but Alpha is expected, so the sorted choice is checked through the
    // collection as well.
    const QByteArray twoPackages = "processor\t: 0\nmodel name\t: Zeta CPU 9 \n\nprocessor\t: 1\nmodel name\t: Alpha CPU 1\n";
    // The product uuid is present and readable, yet the expected uuid comes from machine-id. The
    // value must not depend on who may read the file.
    QTest::newRow("root-readable uuid: still the machine guid")
        << QByteArray(" 4C4C4544-0042-1234-8056-B7C04F505A32\n") << twoPackages
        << UniqueDeviceFingerprint{"0123abcd-4567-89ef-0123-456789abcdef", "Board Co", "X1 Pro", "Alpha CPU 1"};
    QTest::newRow("uuid unreadable: machine guid")
        << QByteArray("-") << twoPackages
        << UniqueDeviceFingerprint{"0123abcd-4567-89ef-0123-456789abcdef", "Board Co", "X1 Pro", "Alpha CPU 1"};
    // A blank model name leaves the field empty, and with it the fingerprint incomplete, so no
    // seal or id could be made from it.
    QTest::newRow("no cpu name: incomplete")
        << QByteArray("-") << QByteArray("processor\t: 0\nmodel name\t:   \n")
        << UniqueDeviceFingerprint{"0123abcd-4567-89ef-0123-456789abcdef", "Board Co", "X1 Pro", ""};
}

void TestDeviceFingerprint::collectFromFixture()
{
    QFETCH(QByteArray, productUuid);
    QFETCH(QByteArray, cpuinfo);
    QFETCH(UniqueDeviceFingerprint, expected);
    TestEnvironment env;
    const QString sys = env.path(QStringLiteral("sys"));
    if (productUuid != "-")
        TestEnvironment::writeFile(sys + "/sys/class/dmi/id/product_uuid", productUuid);
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_vendor", "Board Co\n");
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_name", " X1 Pro\n");
    TestEnvironment::writeFile(sys + "/proc/cpuinfo", cpuinfo);
    // Upper-case and without dashes on purpose: the expected uuid is lower-case and grouped
    // 8-4-4-4-12, 0123abcd-4567-89ef-0123-456789abcdef.
    TestEnvironment::writeFile(sys + "/etc/machine-id", "0123ABCD456789EF0123456789ABCDEF\n");
    qputenv("VELDMARK_SYSROOT", sys.toLocal8Bit());
    // The uncached variant, because each row has its own tree; the cached one would keep returning
    // what the first call in the process found.
    const UniqueDeviceFingerprint fp = collectHardwareFingerprintUncached();
    // Unset before the comparisons: a failing QCOMPARE returns from the function at once and would
    // leave the variable pointing at this test's tree for the tests after it.
    qunsetenv("VELDMARK_SYSROOT");
    QCOMPARE(fp.uuid, expected.uuid);
    QCOMPARE(fp.boardManufacturer, expected.boardManufacturer);
    QCOMPARE(fp.boardProduct, expected.boardProduct);
    QCOMPARE(fp.cpuName, expected.cpuName);
}

// One machine, read by a root process (product_uuid readable) and by a user process (not):
// one fingerprint, so one device id.
void TestDeviceFingerprint::sameFingerprintWhateverThePrivilege()
{
    TestEnvironment env;
    const QString sys = env.path(QStringLiteral("sys"));
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_vendor", "Board Co\n");
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_name", "X1 Pro\n");
    TestEnvironment::writeFile(sys + "/proc/cpuinfo", "processor\t: 0\nmodel name\t: Alpha CPU 1\n");
    TestEnvironment::writeFile(sys + "/etc/machine-id", "0123ABCD456789EF0123456789ABCDEF\n");
    qputenv("VELDMARK_SYSROOT", sys.toLocal8Bit());
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/product_uuid", "4C4C4544-0042-1234-8056-B7C04F505A32\n");
    const UniqueDeviceFingerprint asRoot = collectHardwareFingerprintUncached();
    // Removing the file stands in for a process that may not read it, while the rest of the tree
    // stays the same.
    QFile::remove(sys + "/sys/class/dmi/id/product_uuid");
    const UniqueDeviceFingerprint asUser = collectHardwareFingerprintUncached();
    qunsetenv("VELDMARK_SYSROOT");
    // Without this check the comparison of the seals could pass for the wrong reason, since two
    // incomplete fingerprints both have an empty seal.
    QVERIFY(isFingerprintComplete(asRoot));
    QCOMPARE(buildFingerprintText(asRoot), buildFingerprintText(asUser));
    QCOMPARE(computeFingerprintSeal(asRoot), computeFingerprintSeal(asUser));
}

void TestDeviceFingerprint::liveIsCached()
{
    TestEnvironment env;
    const QString sys = env.path(QStringLiteral("sys"));
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_vendor", "First\n");
    qputenv("VELDMARK_SYSROOT", sys.toLocal8Bit());
    // Fills the cache for the rest of the process, and with a partial fingerprint, as the tree
    // holds just the board vendor. A test that needs other live values has to use the uncached
    // function.
    const UniqueDeviceFingerprint first = collectLiveDeviceFingerprint();
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_vendor", "Second\n");
    const UniqueDeviceFingerprint second = collectLiveDeviceFingerprint();
    qunsetenv("VELDMARK_SYSROOT");
    QCOMPARE(first.boardManufacturer, QStringLiteral("First"));
    // Still "First" although the file has changed by now, so the second call did not read it
    // again.
    QCOMPARE(second.boardManufacturer, QStringLiteral("First"));
}

void TestDeviceFingerprint::ids()
{
    QCOMPARE(makeDeviceUdid(kBasic), kBasicStandardId);
    QCOMPARE(resolveDeviceUdid(kBasic, "standard", ""), kBasicStandardId);
    // An empty or unknown mode counts as standard, and a salt given with it is ignored.
    QCOMPARE(resolveDeviceUdid(kBasic, "", ""), kBasicStandardId);
    QCOMPARE(resolveDeviceUdid(kBasic, "other", "x"), kBasicStandardId);
    // Mode and salt are both trimmed, and the mode is compared without regard to case, so these
    // two calls hash the same bytes.
    QCOMPARE(resolveDeviceUdid(kBasic, " Instance ", kSalt), kBasicInstanceId);
    QCOMPARE(resolveDeviceUdid(kBasic, "instance", "  " + kSalt + " "), kBasicInstanceId);
    // Instance mode with a blank salt has no id; it does not turn into the standard one.
    QCOMPARE(resolveDeviceUdid(kBasic, "instance", "   "), QString());
    QVERIFY(resolveDeviceUdid(kBasic, "instance", "other salt") != kBasicInstanceId);
    // One empty field is enough to refuse an id.
    QCOMPARE(resolveDeviceUdid(UniqueDeviceFingerprint{"a", "b", "", "d"}, "standard", ""), QString());
    static const QRegularExpression hex36(QStringLiteral("^[0-9a-f]{36}$"));
    QVERIFY(hex36.match(resolveDeviceUdid(kBasic, "instance", "other salt")).hasMatch());
}

void TestDeviceFingerprint::stateRoundTrip()
{
    const QString state = buildDeviceIdState(kBasic, "instance", kSalt);
    // The pattern has no room for "=", "+" or "/", so it checks the URL-safe alphabet and the
    // omitted padding together.
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QVERIFY(urlSafe.match(state).hasMatch());
    const QByteArray json = QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding);
    // QJsonObject keeps its keys sorted, so "v" comes last although it is inserted first.
    // Comparing the whole text pins down the stored form, including the values in their original
    // case and braces.
    QCOMPARE(json, "{\"boardManufacturer\":\"Board Co\",\"boardProduct\":\"X1\",\"cpuName\":\"{CPU Z}\",\"fp\":\""
                       + kBasicSeal.toLatin1() + "\",\"mode\":\"instance\",\"salt\":\"" + kSalt.toLatin1()
                       + "\",\"uuid\":\"ABC-1\",\"v\":2}");
    UniqueDeviceIdPayload payload;
    QVERIFY(parseUniqueDeviceIdPayload(state, &payload));
    QCOMPARE(payload.mode, QStringLiteral("instance"));
    QCOMPARE(payload.salt, kSalt);
    QCOMPARE(payload.cpuName, QStringLiteral("{CPU Z}"));
    QVERIFY(payloadHasValidSnapshot(payload));
    QCOMPARE(buildDeviceIdState(UniqueDeviceFingerprint{"a", "", "c", "d"}, "standard", ""), QString());
}

void TestDeviceFingerprint::parse_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fp");
    const QByteArray seal = kBasicSeal.toLatin1();
    const UniqueDeviceFingerprint none{};
    // Its filled fields have nothing to do with the seal; with one field empty it must not be
    // checked against it.
    const UniqueDeviceFingerprint oneEmpty{"other", "", "x", "y"};
    QTest::newRow("standard") << token(stateJson("2", "standard", "", seal, kBasic)) << true << "standard" << kBasicSeal;
    QTest::newRow("padded") << paddedToken(stateJson("2", "standard", "", seal, none)) << true << "standard"
                            << kBasicSeal;
    QTest::newRow("standard alphabet fallback")
        << QString::fromLatin1(stateJson("2", "standard", "", seal, none).toBase64()) << true << "standard" << kBasicSeal;
    // Valid in all but the version, so the version check alone can be what rejects it.
    QTest::newRow("v missing") << token("{\"mode\":\"standard\",\"salt\":\"\",\"fp\":\"" + seal + "\"}") << false << "" << "";
    QTest::newRow("v 1") << token(stateJson("1", "standard", "", seal, none)) << false << "" << "";
    QTest::newRow("v string") << token(stateJson("\"2\"", "standard", "", seal, none)) << false << "" << "";
    // Just a lower bound is checked: a later version is accepted as long as the known members are
    // valid.
    QTest::newRow("v 3") << token(stateJson("3", "standard", "", seal, none)) << true << "standard" << kBasicSeal;
    // Mode is trimmed and lower-cased on reading, and the parsed record holds the cleaned form.
    QTest::newRow("mode case and blanks") << token(stateJson("2", " Instance ", "s", seal, none)) << true << "instance"
                                          << kBasicSeal;
    QTest::newRow("mode other") << token(stateJson("2", "custom", "", seal, none)) << false << "" << "";
    QTest::newRow("instance blank salt") << token(stateJson("2", "instance", "  ", seal, none)) << false << "" << "";
    // The salt must be there exactly when the mode is instance; this row and the one before are
    // the two ways to break that.
    QTest::newRow("standard with salt") << token(stateJson("2", "standard", "s", seal, none)) << false << "" << "";
    // One digit under and one over the required 64.
    QTest::newRow("fp 63") << token(stateJson("2", "standard", "", seal.left(63), none)) << false << "" << "";
    QTest::newRow("fp 65") << token(stateJson("2", "standard", "", seal + "a", none)) << false << "" << "";
    // The seal is lower-cased before it is compared; the complete snapshot here makes that
    // comparison really run.
    QTest::newRow("fp upper") << token(stateJson("2", "standard", "", seal.toUpper(), kBasic)) << true << "standard"
                              << kBasicSeal;
    // A complete snapshot has to reproduce the seal. ABC-2 in place of ABC-1 changes the digest,
    // so the whole token is refused.
    QTest::newRow("snapshot disagrees with fp")
        << token(stateJson("2", "standard", "", seal, UniqueDeviceFingerprint{"ABC-2", "Board Co", "X1", "CPU Z"}))
        << false << "" << "";
    QTest::newRow("snapshot with empty field unchecked") << token(stateJson("2", "standard", "", seal, oneEmpty))
                                                          << true << "standard" << kBasicSeal;
    QTest::newRow("not json") << token("not json") << false << "" << "";
    // Well-formed JSON is not enough; the top level has to be an object.
    QTest::newRow("array") << token("[1,2]") << false << "" << "";
    QTest::newRow("empty") << QString() << false << "" << "";
}

void TestDeviceFingerprint::parse()
{
    QFETCH(QString, state);
    QFETCH(bool, valid);
    QFETCH(QString, mode);
    QFETCH(QString, fp);
    UniqueDeviceIdPayload payload;
    QCOMPARE(parseUniqueDeviceIdPayload(state, &payload), valid);
    // The record starts out empty and a failed parse does not write to it, so the rejected rows
    // expect empty strings here.
    QCOMPARE(payload.mode, mode);
    QCOMPARE(payload.fp, fp);
}

void TestDeviceFingerprint::parseFailureLeavesRecord()
{
    // Filled beforehand, so that a partial write by a failing parse would show. The token differs
    // from a valid one in its version number alone.
    UniqueDeviceIdPayload payload{"keep", "s", "f", "u", "b", "p", "c"};
    QVERIFY(!parseUniqueDeviceIdPayload(token(stateJson("1", "standard", "", kBasicSeal.toLatin1(), kBasic)), &payload));
    QCOMPARE(payload.mode, QStringLiteral("keep"));
    QCOMPARE(payload.cpuName, QStringLiteral("c"));
    // The token itself is valid, so the null pointer is the one reason left for the refusal.
    QVERIFY(!parseUniqueDeviceIdPayload(buildDeviceIdState(kBasic, "standard", ""), nullptr));
}

void TestDeviceFingerprint::resolveForState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<UniqueDeviceFingerprint>("live");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("message"); // expected log line, empty: none
    const QString standard = buildDeviceIdState(kBasic, "standard", "");
    const QString instance = buildDeviceIdState(kBasic, "instance", kSalt);
    // Has a seal but no snapshot, so it can be resolved against complete live hardware and in no
    // other way.
    const QString noSnapshot = token(stateJson("2", "standard", "", kBasicSeal.toLatin1(), UniqueDeviceFingerprint{}));
    QTest::newRow("live match") << standard << kBasic << kBasicStandardId << "";
    // Spelled differently in case and braces but equal after normalising, so the live fingerprint
    // still matches the seal.
    QTest::newRow("live match, instance") << instance << UniqueDeviceFingerprint{"abc-1", "board co", "{x1}", "cpu z"}
                                          << kBasicInstanceId << "";
    // The stored snapshot is intact and would give an id, but complete live hardware that
    // disagrees overrules it.
    QTest::newRow("complete live differs")
        << standard << UniqueDeviceFingerprint{"ABC-1", "Board Co", "X1", "CPU Y"} << ""
        << "[DeviceId] resolve udid fp seal mismatch";
    // With no live values there is nothing to contradict the snapshot, and the salt from the token
    // still goes into the id.
    QTest::newRow("no live hardware") << instance << UniqueDeviceFingerprint{} << kBasicInstanceId
                                      << "[DeviceId] resolve udid using file snapshot (no live hardware)";
    QTest::newRow("partial live match") << standard << UniqueDeviceFingerprint{"ABC-1", "", "", ""} << kBasicStandardId
                                        << "[DeviceId] resolve udid using file snapshot (partial live match)";
    // Refused without a log line, unlike the mismatch of a complete fingerprint.
    QTest::newRow("partial live disagrees") << standard << UniqueDeviceFingerprint{"ABC-9", "", "", ""} << "" << "";
    QTest::newRow("no snapshot, no live") << noSnapshot << UniqueDeviceFingerprint{} << "" << "";
    // No character of the text belongs to a Base64 alphabet, so it decodes to nothing and is
    // rejected before any JSON is read.
    QTest::newRow("invalid state") << QStringLiteral("!!!") << kBasic << "" << "";
}

void TestDeviceFingerprint::resolveForState()
{
    QFETCH(QString, state);
    QFETCH(UniqueDeviceFingerprint, live);
    QFETCH(QString, id);
    QFETCH(QString, message);
    // The message type is part of the match: the seal mismatch is logged as a warning, the use of
    // the snapshot as information.
    if (!message.isEmpty())
        QTest::ignoreMessage(message.contains("mismatch") ? QtWarningMsg : QtInfoMsg, qPrintable(message));
    // Turns a warning that was not announced above into a failure. In rows without a message this
    // checks that no warning is logged; an unexpected information line would not fail them.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QCOMPARE(resolveDeviceUdidForState(state, live), id);
}

// Needs no display, as nothing here uses the GUI. The generated moc code is included below because
// the class is declared in this source file.
QTEST_GUILESS_MAIN(TestDeviceFingerprint)
#include "tst_devicefingerprint.moc"

// The frame codec and the handshake rules, against bytes laid out by a Python peer.
#include "PipeFrame.h"

#include "PeerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace pipelink;

// Registered as metatypes so that the enums can travel through test columns and QFETCH.
Q_DECLARE_METATYPE(FrameDecodeResult)
Q_DECLARE_METATYPE(HandshakeStatus)

namespace {

// Exactly 16 characters long. A row below configures 15 of them and is refused, although the
// client sends the same text.
const char *kApp = "VELDMARK-TEST-01";

// Builds each spec with tests/peers/pipelink_frames.py.
QList<QByteArray> pythonBuild(const QJsonArray &specs)
{
    // All specs go to a single Python run as a JSON array, and the answer is an array of hex
    // strings matched to the specs by position.
    QString error;
    const QByteArray out = PeerProcess::runOnce("pipelink_frames.py", {},
                                                QJsonDocument(specs).toJson(), &error);
    QList<QByteArray> built;
    for (const QJsonValue &hex : QJsonDocument::fromJson(out).array())
        built.append(QByteArray::fromHex(hex.toString().toLatin1()));
    // A missing entry would pair bytes with the wrong row, so the whole test program ends here
    // instead.
    if (built.size() != specs.size())
        qFatal("pipelink_frames.py failed: %s", qPrintable(error));
    return built;
}

// The defaults form a handshake that is accepted, so a row names only what it changes. size is the
// payload's length in bytes: 35 makes it one byte short.
QJsonObject hello(int role = 1, int version = 1, const QString &app = kApp, int size = 36)
{
    return {{"role", role}, {"version", version}, {"app", app}, {"size", size},
            {"nonce", "000102030405060708090a0b0c0d0e0f"}};
}

const uint8_t *bytes(const QByteArray &data)
{
    return reinterpret_cast<const uint8_t *>(data.constData());
}

} // namespace

// The expected bytes come from a separate Python implementation, so a mistake made alike in
// encoding and decoding would still show up.
class TestPipeFrame : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void encodeRefusals();
    void decode_data();
    void decode();
    void decodeFields();
    void handshakeStatus_data();
    void handshakeStatus();
    void handshakeAck();
    void littleEndian();
};

void TestPipeFrame::encode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("requestId");
    QTest::addColumn<quint64>("sequence");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    // Rows are gathered in a list first, because one Python run builds the frames for all of them
    // before they are added to the table.
    struct Row {
        const char *name;
        int type;
        quint64 requestId;
        quint64 sequence;
        QByteArray payload;
    };
    // The largest payload of 65488 bytes and the header of 48 give a frame of exactly 65536.
    const QList<Row> rows = {
        {"empty pong", 4, 9, 1, {}},
        {"restart rejected", 7, 0x0102030405060708ull, 0xfffffffffffffffeull, QByteArray::fromHex("01000000")},
        {"error frame", 8, 0, 3, QByteArray::fromHex("04000000")},
        {"largest payload", 2, 1, 2, QByteArray(65488, '\x33')},
    };
    QJsonArray specs;
    for (const Row &r : rows) {
        // The top bit is masked off to keep the number positive in JSON: 0xfffffffffffffffe goes
        // out as 0x7ffffffffffffffe. The loop below writes the full values back into the expected
        // bytes.
        specs.append(QJsonObject{{"type", r.type}, {"requestId", qint64(r.requestId & 0x7fffffffffffffffull)},
                                 {"sequence", qint64(r.sequence & 0x7fffffffffffffffull)},
                                 {"payload", QString::fromLatin1(r.payload.toHex())}});
    }
    const QList<QByteArray> built = pythonBuild(specs);
    for (int i = 0; i < rows.size(); ++i) {
        // Python cannot take the top bit through JSON integers here; the row values keep it.
        QByteArray expected = built[i];
        // Bytes 16 to 23 hold the request id and 24 to 31 the sequence, lowest byte first:
        // 0x0102030405060708 puts 08 at offset 16 and 01 at offset 23.
        for (int b = 0; b < 8; ++b) {
            expected[16 + b] = char(rows[i].requestId >> (8 * b));
            expected[24 + b] = char(rows[i].sequence >> (8 * b));
        }
        QTest::newRow(rows[i].name) << rows[i].type << rows[i].requestId << rows[i].sequence
                                    << rows[i].payload << expected;
    }
}

void TestPipeFrame::encode()
{
    QFETCH(int, type);
    QFETCH(quint64, requestId);
    QFETCH(quint64, sequence);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    std::vector<uint8_t> out;
    // An empty payload is passed as a null pointer with length 0, which encode has to accept.
    QVERIFY(PipeFrame::encode(uint16_t(type), requestId, sequence,
                              payload.isEmpty() ? nullptr : bytes(payload), uint32_t(payload.size()), &out));
    // Compared as hex so that a mismatch can be read in the test output.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size())).toHex(),
             expected.toHex());
}

void TestPipeFrame::encodeRefusals()
{
    std::vector<uint8_t> out;
    const QByteArray tooLong(65489, 'x');
    // One byte above the largest payload.
    QVERIFY(!PipeFrame::encode(3, 1, 1, bytes(tooLong), 65489, &out));
    // A null payload is refused only when a length is claimed for it: 4 fails here, while 0 passes
    // two lines further down.
    QVERIFY(!PipeFrame::encode(3, 1, 1, nullptr, 4, &out));
    QVERIFY(!PipeFrame::encode(3, 1, 1, nullptr, 0, nullptr));
    QVERIFY(PipeFrame::encode(3, 1, 1, nullptr, 0, &out));
    // Without a payload the frame is just the 48-byte header.
    QCOMPARE(out.size(), size_t(48));
}

void TestPipeFrame::decode_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<FrameDecodeResult>("expected");

    const QString zeros = QString(32, '0');
    // Sixteen reserved bytes with only the last one set, so a check that stops early would miss
    // it. Another row sets only the first.
    const QString dirty = "00000000000000000000000000000001";
    struct Row {
        const char *name;
        QJsonObject spec;
        FrameDecodeResult expected;
    };
    // Rows with several faults fix the order of the checks: a message shorter than the header,
    // then magic, version, flags, length and finally the reserved bytes. Version 0 together with
    // flags 1 must give BadVersion, and 20 bytes with a wrong magic must give Truncated. The
    // length has to match the message exactly, so a byte too many is refused like one too few.
    const QList<Row> rows = {
        {"ping of 48 bytes", {{"type", 3}, {"sequence", 1}}, FrameDecodeResult::Ok},
        {"47 bytes", {{"type", 3}, {"cut", 47}}, FrameDecodeResult::Truncated},
        {"nothing", {{"cut", 0}}, FrameDecodeResult::Truncated},
        {"largest frame", {{"type", 3}, {"payload", QString(65488 * 2, 'a')}}, FrameDecodeResult::Ok},
        {"declares 65489", {{"type", 3}, {"length", 65489}}, FrameDecodeResult::BadLength},
        {"wrong magic", {{"magic", "VMRD"}}, FrameDecodeResult::BadMagic},
        {"magic reversed", {{"magic", "CRMV"}}, FrameDecodeResult::BadMagic},
        {"wrong magic and everything else", {{"magic", "XMRC"}, {"version", 9}, {"flags", 1}, {"reserved", dirty}},
         FrameDecodeResult::BadMagic},
        {"short with wrong magic", {{"magic", "XXXX"}, {"cut", 20}}, FrameDecodeResult::Truncated},
        {"version 2", {{"version", 2}}, FrameDecodeResult::BadVersion},
        {"version before flags", {{"version", 0}, {"flags", 1}}, FrameDecodeResult::BadVersion},
        {"flags", {{"flags", 0x100}}, FrameDecodeResult::BadFlags},
        {"flags before reserved", {{"flags", 1}, {"reserved", dirty}}, FrameDecodeResult::BadFlags},
        {"flags before length", {{"flags", 1}, {"length", 5}}, FrameDecodeResult::BadFlags},
        {"length longer than message", {{"length", 4}}, FrameDecodeResult::BadLength},
        {"message longer than length", {{"pad", 1}}, FrameDecodeResult::BadLength},
        {"length before reserved", {{"length", 1}, {"reserved", dirty}}, FrameDecodeResult::BadLength},
        {"reserved last byte", {{"reserved", dirty}}, FrameDecodeResult::BadReserved},
        {"reserved first byte", {{"reserved", "01" + QString(30, '0')}}, FrameDecodeResult::BadReserved},
    };
    QJsonArray specs;
    for (const Row &r : rows)
        specs.append(r.spec);
    const QList<QByteArray> built = pythonBuild(specs);
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << built[i] << rows[i].expected;
}

void TestPipeFrame::decode()
{
    QFETCH(QByteArray, message);
    QFETCH(FrameDecodeResult, expected);
    DecodedFrame frame;
    // The row without any bytes is passed as a null pointer with size 0 and must come back as
    // Truncated.
    QCOMPARE(PipeFrame::decode(message.isEmpty() ? nullptr : bytes(message), size_t(message.size()), &frame),
             expected);
}

void TestPipeFrame::decodeFields()
{
    // Eight different bytes in the request id reveal a wrong byte order, and its clear top bit
    // lets it pass through JSON unmasked.
    const QList<QByteArray> built = pythonBuild({QJsonObject{
        {"type", 5}, {"requestId", 0x1122334455667788ll}, {"sequence", 42}, {"payload", "07000000"}}});
    DecodedFrame frame;
    QCOMPARE(PipeFrame::decode(bytes(built[0]), size_t(built[0].size()), &frame), FrameDecodeResult::Ok);
    QCOMPARE(frame.type, uint16_t(5));
    QCOMPARE(frame.flags, 0u);
    QCOMPARE(frame.requestId, 0x1122334455667788ull);
    QCOMPARE(frame.sequence, 42ull);
    QCOMPARE(frame.payloadLength, 4u);
    // The payload points into the message just behind the header and is no copy, so the message
    // has to outlive the decoded frame.
    QCOMPARE(frame.payload, bytes(built[0]) + 48);
    // 07 00 00 00 read with the lowest byte first is 7.
    QCOMPARE(PipeFrame::getU32(frame.payload), 7u);
}

void TestPipeFrame::handshakeStatus_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<HandshakeStatus>("expected");

    struct Row {
        const char *name;
        QJsonObject spec;
        QString configured;
        HandshakeStatus expected;
    };
    // Rows with several faults fix the order here too: size, role, version, then identifier. A
    // payload of 35 bytes with role 2 and version 2 is still BadPayload, and role 2 with a wrong
    // identifier is BadRole.
    const QList<Row> rows = {
        {"ok", hello(), kApp, HandshakeStatus::Ok},
        {"35 bytes", hello(1, 1, kApp, 35), kApp, HandshakeStatus::BadPayload},
        {"37 bytes", hello(1, 1, kApp, 37), kApp, HandshakeStatus::BadPayload},
        {"empty", hello(1, 1, kApp, 0), kApp, HandshakeStatus::BadPayload},
        {"bad payload before role", hello(2, 2, "other", 35), kApp, HandshakeStatus::BadPayload},
        {"role 2 and wrong app", hello(2, 1, "WRONG-APP-IDENT!"), kApp, HandshakeStatus::BadRole},
        {"role 0", hello(0), kApp, HandshakeStatus::BadRole},
        {"role before version", hello(2, 2), kApp, HandshakeStatus::BadRole},
        {"version 2", hello(1, 2), kApp, HandshakeStatus::BadVersion},
        {"version before app", hello(1, 0, "WRONG-APP-IDENT!"), kApp, HandshakeStatus::BadVersion},
        {"wrong app", hello(1, 1, "VELDMARK-TEST-02"), kApp, HandshakeStatus::BadApp},
        {"app differs in case", hello(1, 1, "veldmark-test-01"), kApp, HandshakeStatus::BadApp},
        {"not configured", hello(), QString(), HandshakeStatus::BadApp},
        {"configured too short", hello(1, 1, "VELDMARK-TEST-0"), "VELDMARK-TEST-0", HandshakeStatus::BadApp},
    };
    QJsonArray specs;
    for (const Row &r : rows) {
        QJsonObject spec = r.spec;
        // The kind asks the Python side for a bare handshake payload without the frame header
        // around it.
        spec.insert("kind", "handshake");
        specs.append(spec);
    }
    const QList<QByteArray> built = pythonBuild(specs);
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << built[i] << rows[i].configured << rows[i].expected;
}

void TestPipeFrame::handshakeStatus()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, configured);
    QFETCH(HandshakeStatus, expected);
    const std::string app = configured.toStdString();
    QCOMPARE(PipeFrame::handshakeStatus(payload.isEmpty() ? nullptr : bytes(payload),
                                        uint32_t(payload.size()), app),
             expected);
    HandshakeRequest request;
    // readHandshake judges the size alone: a wrong role, version or identifier is still read
    // successfully as long as the payload has 36 bytes.
    QCOMPARE(PipeFrame::readHandshake(bytes(payload), uint32_t(payload.size()), &request),
             payload.size() == 36);
}

void TestPipeFrame::handshakeAck()
{
    const QString a = "00112233445566778899aabbccddeeff";
    // The two values differ in each byte, so swapping them in the acknowledgement would show.
    const QString b = "ffeeddccbbaa99887766554433221100";
    const QList<QByteArray> built = pythonBuild({QJsonObject{{"kind", "ack"}, {"status", 4}, {"a", a}, {"b", b}}});
    std::array<uint8_t, 16> first{};
    std::array<uint8_t, 16> second{};
    const QByteArray ra = QByteArray::fromHex(a.toLatin1());
    const QByteArray rb = QByteArray::fromHex(b.toLatin1());
    std::copy(ra.begin(), ra.end(), first.begin());
    std::copy(rb.begin(), rb.end(), second.begin());
    // The two 16-byte values take 32 of the 36 bytes and leave four for the numbers 4 and 1 in
    // front.
    const auto ack = PipeFrame::buildHandshakeAck(4, 1, first, second);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ack.data()), 36).toHex(), built[0].toHex());
}

void TestPipeFrame::littleEndian()
{
    // The Python bytes are used both ways: put must produce them and get must read the number back
    // from them.
    const QList<QByteArray> built = pythonBuild({QJsonObject{{"kind", "u16"}, {"value", 0xbeef}},
                                                 QJsonObject{{"kind", "u32"}, {"value", 0x01020304}}});
    uint8_t out[4] = {};
    // 0xbeef has to come out as ef be.
    PipeFrame::putU16(out, 0xbeef);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 2), built[0]);
    QCOMPARE(PipeFrame::getU16(bytes(built[0])), uint16_t(0xbeef));
    // 0x01020304 has to come out as 04 03 02 01, overwriting the two bytes left from the 16-bit
    // check.
    PipeFrame::putU32(out, 0x01020304);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 4), built[1]);
    QCOMPARE(PipeFrame::getU32(bytes(built[1])), 0x01020304u);
}

// The .moc file included after it holds the meta-object code that a Q_OBJECT class defined in a
// source file needs.
QTEST_GUILESS_MAIN(TestPipeFrame)
#include "tst_pipeframe.moc"

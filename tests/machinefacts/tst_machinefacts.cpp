// Runs machine_facts on this machine and checks that what it reads is well formed.
#include "TestEnvironment.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Finds the pattern anywhere in the text, so callers put ^ and $ around it to test the whole.
bool matches(const QString &pattern, const QString &text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

} // namespace

// The program runs once, in initTestCase(), and the tests read its parsed output from m_facts. If
// that step fails, Qt Test skips the tests. The values depend on the machine, so most checks are
// about form, ranges and the agreement of values with each other.
class TestMachineFacts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void processor();
    void memory();
    void network();
    void identifiersAndTexts();
    void displayAdapters();

private:
    QJsonObject m_facts;
};

void TestMachineFacts::initTestCase()
{
    QProcess program;
    program.start(TestEnvironment::testBinDir() + QStringLiteral("/machine_facts"), QStringList());
    // Also false when the program could not be started, for instance because it is not in the test
    // programs' folder.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QJsonParseError error;
    // Only standard output is parsed, so warnings on standard error do not disturb the result,
    // while a stray line among the JSON does.
    m_facts = QJsonDocument::fromJson(program.readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Logged in full, so that a failed check further down can be read against everything this
    // machine reported.
    qInfo().noquote() << QJsonDocument(m_facts).toJson(QJsonDocument::Compact);
}

void TestMachineFacts::processor()
{
    const QJsonObject cpu = m_facts.value(QStringLiteral("cpu")).toObject();
    QVERIFY(!cpu.value(QStringLiteral("staticName")).toString().isEmpty());
    QVERIFY(cpu.value(QStringLiteral("mhz")).toInteger() > 0);
    const int logical = cpu.value(QStringLiteral("logicalProcessors")).toInt();
    QVERIFY(logical >= 1);
    // The expected core count follows from the logical one: 16 processors give 8, 5 give 2, and 1
    // gives qMax(1, 0), which is 1.
    QCOMPARE(cpu.value(QStringLiteral("physicalCores")).toInt(), qMax(1, logical / 2));
    QVERIFY(cpu.value(QStringLiteral("microcode")).toInteger() >= -1);
    const QJsonArray usage = cpu.value(QStringLiteral("usage")).toArray();
    // Without this an empty list would pass, since the loop below would check nothing.
    QVERIFY(!usage.isEmpty());
    for (const QJsonValue &one : usage) {
        const double percent = one.toObject().value(QStringLiteral("percent")).toDouble();
        QVERIFY2(percent >= 0.0 && percent <= 100.0, qPrintable(QString::number(percent)));
    }
    QVERIFY(!m_facts.value(QStringLiteral("cpuabi")).toString().isEmpty());
}

void TestMachineFacts::memory()
{
    const QJsonObject memory = m_facts.value(QStringLiteral("memory")).toObject();
    const double total = memory.value(QStringLiteral("total")).toDouble();
    QVERIFY(total > 0);
    QVERIFY(memory.value(QStringLiteral("available")).toDouble() <= total);
    QVERIFY(memory.value(QStringLiteral("load")).toInt() >= 0 && memory.value(QStringLiteral("load")).toInt() <= 100);
    QVERIFY(memory.value(QStringLiteral("workingSet")).toDouble() > 0);
    // Both sizes come from the same getCurrentProcessMemoryUsage() call, so the peak cannot lag
    // behind the current size.
    QVERIFY(memory.value(QStringLiteral("peakWorkingSet")).toDouble() >= memory.value(QStringLiteral("workingSet")).toDouble());
    // The shift by 20 bits divides by 1,048,576 and drops the fraction: 16,000,000,000 bytes must
    // be reported as 15258.
    QCOMPARE(m_facts.value(QStringLiteral("totalRamMB")).toDouble(), double(quint64(total) >> 20));
    QVERIFY(m_facts.value(QStringLiteral("availableRamMB")).toDouble() <= m_facts.value(QStringLiteral("totalRamMB")).toDouble());
    // One generation or a comma-separated list: "ddr4" and "ddr4,ddr5" pass, "ddr2" and "ddr4," do
    // not.
    QVERIFY(matches(QStringLiteral("^(unknown|ddr[345](,ddr[345])*)$"), memory.value(QStringLiteral("ramGeneration")).toString()));
    // The first digit may not be 0, so "3200" and "3200,2666" pass while "0" fails; a frequency
    // that cannot be told has to read "unknown".
    QVERIFY(matches(QStringLiteral("^(unknown|[1-9]\\d*(,[1-9]\\d*)*)$"), memory.value(QStringLiteral("ramFrequency")).toString()));
}

void TestMachineFacts::network()
{
    const QJsonObject network = m_facts.value(QStringLiteral("network")).toObject();
    const QString ip = network.value(QStringLiteral("userip")).toString();
    // No address at all is accepted, as on a machine without a network.
    if (!ip.isEmpty()) {
        const QHostAddress address(ip);
        // Text that is not an address leaves QHostAddress without a known protocol, so this checks
        // the syntax as well as the family.
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!address.isLoopback());
    }
    QVERIFY(QStringList({"Wi-Fi", "Ethernet", "Unknown"}).contains(network.value(QStringLiteral("networkType")).toString()));
    // Exactly six pairs of upper-case hex digits, for the main address; the list below also
    // accepts other lengths from two pairs up.
    const QString macPattern = QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){5}$");
    const QString mac = network.value(QStringLiteral("mac")).toString();
    QVERIFY(mac.isEmpty() || matches(macPattern, mac));
    const QStringList all = network.value(QStringLiteral("allMacs")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The set drops repeats, so equal sizes mean that no address is listed twice: three entries
    // with one repeated would give 2 against 3.
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), all.size());
    for (const QString &one : all)
        QVERIFY2(matches(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2})+$"), one), qPrintable(one));
    // The main address, when there is one, has to be among those listed.
    QVERIFY(mac.isEmpty() || all.contains(mac));
}

void TestMachineFacts::identifiersAndTexts()
{
    // The expected text is fixed, whatever system the test runs on.
    QCOMPARE(m_facts.value(QStringLiteral("platform")).toString(), QStringLiteral("Windows"));
    QVERIFY(!m_facts.value(QStringLiteral("osVersion")).toString().isEmpty());
    const QString region = m_facts.value(QStringLiteral("region")).toString();
    QVERIFY(!region.isEmpty());
    const QString guid = m_facts.value(QStringLiteral("machineGuid")).toString();
    // Either empty or 8-4-4-4-12 lower-case hex digits, which makes 32 digits and four hyphens.
    QVERIFY(guid.isEmpty() || matches(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"), guid));
    // 36 hex digits without hyphens, so a GUID in its usual 36-character form does not pass here.
    QVERIFY(matches(QStringLiteral("^[0-9a-f]{36}$"), m_facts.value(QStringLiteral("udid")).toString()));
    QVERIFY(matches(QStringLiteral("^[0-9a-f]{32}$"), m_facts.value(QStringLiteral("launchId")).toString()));
}

void TestMachineFacts::displayAdapters()
{
    const QJsonArray gpus = m_facts.value(QStringLiteral("gpus")).toArray();
    // A machine without adapters passes, as the loop then has nothing to check.
    for (const QJsonValue &gpu : gpus) {
        const QJsonObject object = gpu.toObject();
        // keys() returns the names sorted, so this list has to stay in alphabetical order. A
        // missing key fails, and so does an extra one.
        QCOMPARE(object.keys(), QStringList({"device_date", "driver_desc", "driver_version", "provider_name"}));
        QVERIFY(!object.value(QStringLiteral("driver_desc")).toString().isEmpty());
        QVERIFY(!object.value(QStringLiteral("provider_name")).toString().isEmpty());
    }
}

// Sets up a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestMachineFacts)
#include "tst_machinefacts.moc"

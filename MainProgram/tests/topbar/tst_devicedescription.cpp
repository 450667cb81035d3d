// The device description the customer-service site receives: the rules over plain figures,
// the readers on fixture machine trees, and the exact JSON text.
#include "TopBar/devicedescription.h"

#include "commontool/CommonSDKTools.h"
#include "sys_info/GpuDriverChecker.h"

#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QtTest>

namespace {

// Checks the device description in layers. The table tests hand plain figures to the functions
// that build the texts, so Windows and Linux cases run on one machine, and compactJson fixes the
// text they are joined into. The last two tests write a small system tree and run the readers on
// it, once with data and once almost empty, and pass their results on to the same text functions.
constexpr quint64 kMiB = 1024ull * 1024ull;

// The size is in bytes, so callers multiply by kMiB.
DisplayAdapterFacts adapter(const QString &description, quint32 vendor, quint64 bytes)
{
    return {description, vendor, bytes};
}

} // namespace

// The table columns pass through QVariant, which can carry these types to QFETCH only when they
// are declared as metatypes.
Q_DECLARE_METATYPE(QList<DisplayAdapterFacts>)
Q_DECLARE_METATYPE(OsVersionFacts)

class TestDeviceDescription : public QObject
{
    Q_OBJECT

private slots:
    void memory_data();
    void memory();
    void gpuChoice_data();
    void gpuChoice();
    void operatingSystem_data();
    void operatingSystem();
    void compactJson();
    void readsFixtureMachine();
    void readsEmptyMachine();
};

// The total is rounded to whole GiB, and only the first item of each comma-separated list is used.
// Parts that are not known drop out without leaving a gap.
void TestDeviceDescription::memory_data()
{
    QTest::addColumn<quint64>("megabytes");
    QTest::addColumn<QString>("generations");
    QTest::addColumn<QString>("frequencies");
    QTest::addColumn<QString>("text");
    QTest::newRow("16 GiB DDR4") << quint64(16384) << "ddr4,ddr4" << "3200,3200" << "16GB DDR4 3200MHz";
    // 15872 / 1024 is exactly 15.5, which rounds up to 16. The next row, 16895 / 1024, is just
    // under 16.5 and rounds down to 16.
    QTest::newRow("rounded to the nearest GiB") << quint64(15872) << "ddr5" << "4800" << "16GB DDR5 4800MHz";
    QTest::newRow("just under half a GiB more") << quint64(16895) << "ddr4" << "3200" << "16GB DDR4 3200MHz";
    // This row and the two after it spell the word in different cases, so the comparison must
    // ignore case.
    QTest::newRow("unknown generation left out") << quint64(8192) << "unknown" << "2666" << "8GB 2666MHz";
    QTest::newRow("UNKNOWN frequency left out") << quint64(8192) << "ddr3" << "UNKNOWN" << "8GB DDR3";
    QTest::newRow("Unknown both") << quint64(8192) << "Unknown" << "unknown" << "8GB";
    QTest::newRow("blanks around the first item") << quint64(4096) << " ddr4 ,ddr5" << " 2400 ,3200" << "4GB DDR4 2400MHz";
    // Without a total the whole text is empty, even though generation and frequency are known.
    QTest::newRow("no total") << quint64(0) << "ddr4" << "3200" << "";
}

void TestDeviceDescription::memory()
{
    QFETCH(quint64, megabytes);
    QFETCH(QString, generations);
    QFETCH(QString, frequencies);
    QFETCH(QString, text);
    QCOMPARE(memoryDescriptionOf(megabytes, generations, frequencies), text);
}

// Covers both the choice of one adapter and the text made from it.
void TestDeviceDescription::gpuChoice_data()
{
    QTest::addColumn<QList<DisplayAdapterFacts>>("adapters");
    QTest::addColumn<QString>("text");
    // 511 MiB is just under half a GiB and rounds to 0, so the size is left out; 512 MiB is
    // exactly half and rounds up to 1GB.
    QTest::newRow("511 MiB: no size") << QList<DisplayAdapterFacts>{adapter("Card A", 0x10DE, 511 * kMiB)} << "Card A";
    QTest::newRow("512 MiB: 1GB") << QList<DisplayAdapterFacts>{adapter("Card A", 0x10DE, 512 * kMiB)} << "Card A 1GB";
    QTest::newRow("12 GiB") << QList<DisplayAdapterFacts>{adapter(" Card A ", 0x10DE, 12 * 1024 * kMiB)}
                            << "Card A 12GB";
    QTest::newRow("larger memory wins")
        << QList<DisplayAdapterFacts>{adapter("Integrated", 0x8086, 0), adapter("Discrete", 0x1002, 8192 * kMiB)}
        << "Discrete 8GB";
    // Only a strictly larger size replaces the current choice, so the order of the list decides a
    // tie.
    QTest::newRow("equal memory keeps the first")
        << QList<DisplayAdapterFacts>{adapter("First", 0x8086, 1024 * kMiB), adapter("Second", 0x10DE, 1024 * kMiB)}
        << "First 1GB";
    // The skipped adapter has the larger memory and would win on size, so it has to be dropped
    // before sizes are compared. The one left shows that an adapter with 0 bytes can still be
    // chosen, by name alone.
    QTest::newRow("software renderer skipped")
        << QList<DisplayAdapterFacts>{adapter("Basic Render", 0x1414, 4096 * kMiB), adapter("Real", 0x8086, 0)}
        << "Real";
    QTest::newRow("no description skipped")
        << QList<DisplayAdapterFacts>{adapter("  ", 0x10DE, 4096 * kMiB), adapter("Named", 0x8086, 0)} << "Named";
    QTest::newRow("none") << QList<DisplayAdapterFacts>{} << "";
}

void TestDeviceDescription::gpuChoice()
{
    QFETCH(QList<DisplayAdapterFacts>, adapters);
    QFETCH(QString, text);
    QCOMPARE(primaryGpuDescriptionOf(adapters), text);
}

void TestDeviceDescription::operatingSystem_data()
{
    QTest::addColumn<OsVersionFacts>("facts");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("text");
    // Windows 11 still reports "Windows 10" as its product name, so the build number decides and
    // the name is corrected. The rows show 22000 and 22631 changed and 19045 left alone.
    QTest::newRow("build 22631 is Windows 11")
        << OsVersionFacts{"Windows 10 Pro", "23H2", "22631", "2861"} << "x86_64"
        << "Windows 11 Pro 23H2 (Build 22631.2861, 64-bit)";
    QTest::newRow("build 19045 stays Windows 10")
        << OsVersionFacts{"Windows 10 Pro", "22H2", "19045", "4291"} << "x86_64"
        << "Windows 10 Pro 22H2 (Build 19045.4291, 64-bit)";
    // An empty display version must not leave a double blank, nor an empty UBR a trailing dot
    // after the build.
    QTest::newRow("32-bit, no UBR, no display version")
        << OsVersionFacts{"Windows 10 Home", "", "22000", ""} << "i386" << "Windows 11 Home (Build 22000, 32-bit)";
    QTest::newRow("Linux release and kernel")
        << OsVersionFacts{"Debian GNU/Linux 12 (bookworm)", "", "6.1.0-18-amd64", ""} << "x86_64"
        << "Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64, 64-bit)";
    // The architecture is known here but not used: without any version facts the general text
    // stands alone.
    QTest::newRow("all empty: the general text") << OsVersionFacts{} << "x86_64" << "General OS 1";
}

void TestDeviceDescription::operatingSystem()
{
    QFETCH(OsVersionFacts, facts);
    QFETCH(QString, architecture);
    QFETCH(QString, text);
    QCOMPARE(osDescriptionOf(facts, architecture, QStringLiteral("General OS 1")), text);
}

// The text is compared character by character: no blanks between members, names in alphabetical
// order, quotes escaped and the accented letter kept as it is.
void TestDeviceDescription::compactJson()
{
    QCOMPARE(deviceInfoJsonOf(QStringLiteral("AMD Ryzen 7 5800X"), QStringLiteral("B550 \"AORUS\""),
                              QStringLiteral("Radeon RX 6800 16GB"), QStringLiteral("32GB DDR4 3600MHz"),
                              QStringLiteral("Débian 12 (Build 6.1, 64-bit)")),
             QStringLiteral("{\"cpu\":\"AMD Ryzen 7 5800X\",\"deviceModel\":\"B550 \\\"AORUS\\\"\","
                            "\"gpu\":\"Radeon RX 6800 16GB\",\"memory\":\"32GB DDR4 3600MHz\","
                            "\"operatingSystem\":\"Débian 12 (Build 6.1, 64-bit)\"}"));
    // The machine's own description is the same form, with the processor first.
    const QString own = deviceInfoJson();
    // Only the beginning is compared, because the other values depend on the machine that runs the
    // test.
    QVERIFY(own.startsWith(QStringLiteral("{\"cpu\":\"") + CommonSDKTools::cpuabi()));
}

void TestDeviceDescription::readsFixtureMachine()
{
    TestEnvironment env;
    SysRootFixture machine(env.path(QStringLiteral("sysroot")));
    // Surrounded by blanks and a line break, which the reader has to trim.
    machine.setDmi(QStringLiteral("product_name"), "  MS-7C56 \n");
    // In this format vendor lines start at the margin and their devices follow, indented by a tab.
    // The expected descriptions are the device names without the vendor.
    machine.write(QStringLiteral("/usr/share/misc/pci.ids"),
                  "10de  NVIDIA Corporation\n\t1f08  TU106 [GeForce RTX 2060 Rev. A]\n"
                  "8086  Intel Corporation\n\t4680  AlderLake-S GT1\n");
    machine.addDisplayAdapter(0, QStringLiteral("0000:00:02.0"), "0x8086", "0x4680");
    machine.addDisplayAdapter(1, QStringLiteral("0000:01:00.0"), "0x10de", "0x1f08");
    // Only the second adapter gets a memory file, so the first must read as 0 bytes. 6442450944 is
    // 6 * 1024 * 1024 * 1024, hence the "6GB" below.
    machine.write(QStringLiteral("/sys/bus/pci/devices/0000:01:00.0/mem_info_vram_total"), "6442450944\n");
    machine.write(QStringLiteral("/sys/class/drm/card1-HDMI-A-1/status"), "connected\n");
    machine.write(QStringLiteral("/etc/os-release"),
                  "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    machine.write(QStringLiteral("/proc/sys/kernel/osrelease"), "6.1.0-18-amd64\n");

    QCOMPARE(readBiosProductName(), QStringLiteral("MS-7C56"));
    GpuDriverChecker checker;
    const QList<DisplayAdapterFacts> adapters = readDisplayAdapters(checker.getAllGpus(true));
    QCOMPARE(adapters.size(), 2);
    QCOMPARE(adapters[0].description, QStringLiteral("AlderLake-S GT1"));
    QCOMPARE(adapters[0].vendorId, 0x8086u);
    QCOMPARE(adapters[0].dedicatedBytes, quint64(0));
    QCOMPARE(adapters[1].description, QStringLiteral("TU106 [GeForce RTX 2060 Rev. A]"));
    QCOMPARE(adapters[1].vendorId, 0x10DEu);
    QCOMPARE(adapters[1].dedicatedBytes, quint64(6442450944));
    QCOMPARE(primaryGpuDescriptionOf(adapters), QStringLiteral("TU106 [GeForce RTX 2060 Rev. A] 6GB"));
    const OsVersionFacts os = readOsVersionFacts();
    QCOMPARE(os.productName, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    QCOMPARE(os.currentBuild, QStringLiteral("6.1.0-18-amd64"));
    // The tree supplies a name and a kernel release only; the display version and the UBR have no
    // source here and stay empty.
    QVERIFY(os.displayVersion.isEmpty());
    QVERIFY(os.ubr.isEmpty());
}

// With nothing to read, the readers must return empty results, and those must lead osDescriptionOf
// to its fallback text.
void TestDeviceDescription::readsEmptyMachine()
{
    TestEnvironment env;
    SysRootFixture machine(env.path(QStringLiteral("sysroot")));
    // One file that has nothing to do with the description, so the tree exists but holds no data
    // for the readers.
    machine.write(QStringLiteral("/etc/hostname"), "empty\n");
    QCOMPARE(readBiosProductName(), QString());
    QVERIFY(readDisplayAdapters({}).isEmpty());
    const OsVersionFacts os = readOsVersionFacts();
    QCOMPARE(osDescriptionOf(os, QStringLiteral("x86_64"), QStringLiteral("fallback")), QStringLiteral("fallback"));
}

QTEST_MAIN(TestDeviceDescription)
#include "tst_devicedescription.moc"

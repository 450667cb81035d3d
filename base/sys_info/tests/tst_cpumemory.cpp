// Processor and memory facts against fixture trees under VELDMARK_SYSROOT.
#include "sys_info/CpuInfo.h"
#include "sys_info/MemoryInfo.h"
#include "sys_info/ProcFacts.h"

#include "TestEnvironment.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// A system root of the test's own, pointed at while the object lives.
class FixtureRoot
{
public:
    // The directory is created even if a test writes nothing, so such a test reads an existing but
    // empty root.
    FixtureRoot() { qputenv("VELDMARK_SYSROOT", m_env.path(QStringLiteral("sys")).toLocal8Bit()); QDir().mkpath(m_env.path(QStringLiteral("sys"))); }
    // Later reads go to the real system again, which the last part of processMemory() depends on.
    ~FixtureRoot() { qunsetenv("VELDMARK_SYSROOT"); }
    bool write(const QString &systemPath, const QByteArray &data) const
    {
        return TestEnvironment::writeFile(m_env.path(QStringLiteral("sys")) + systemPath, data);
    }

private:
    TestEnvironment m_env;
};

// /proc/cpuinfo with the given processors: (name, MHz, microcode or empty, physical id).
struct Processor
{
    QByteArray name;
    QByteArray mhz;
    // When empty, the whole microcode line is left out of the text, not written with a blank
    // value.
    QByteArray microcode;
    int package;
};

QByteArray cpuinfo(const QList<Processor> &processors)
{
    QByteArray text;
    for (int i = 0; i < processors.size(); ++i) {
        const Processor &p = processors.at(i);
        // Numbers follow the list position, and the blank line closing each block separates one
        // processor from the next.
        text += "processor\t: " + QByteArray::number(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: " + p.name
                + "\ncpu MHz\t\t: " + p.mhz + "\n";
        if (!p.microcode.isEmpty())
            text += "microcode\t: " + p.microcode + "\n";
        text += "physical id\t: " + QByteArray::number(p.package) + "\nflags\t\t: fpu vme\n\n";
    }
    return text;
}

// One SMBIOS type-17 record (length 0x28, no strings needed for the fields read here).
QByteArray memoryDevice(quint8 memoryType, quint16 sizeMiB, quint16 speed, quint16 configured, quint8 length = 0x28)
{
    // A smaller length gives a genuinely shorter record, as older firmware writes: with 0x17 (23
    // bytes) the speed at 0x15 and 0x16 still fits, while the configured speed at 0x20 is dropped
    // by put16.
    QByteArray record(length, '\0');
    record[0] = char(17);
    record[1] = char(length);
    auto put16 = [&record](int offset, quint16 value) {
        if (offset + 1 < record.size()) {
            // Low byte first: 3200 is 0x0C80 and is stored as 0x80, 0x0C.
            record[offset] = char(value & 0xFF);
            record[offset + 1] = char(value >> 8);
        }
    };
    put16(0x0C, sizeMiB);
    // Written without the bounds check of put16, so the length passed in must be greater than
    // 0x12.
    record[0x12] = char(memoryType);
    put16(0x15, speed);
    put16(0x20, configured);
    // The two zero bytes stand for the empty string set that follows the fixed part of an SMBIOS
    // record.
    return record + QByteArray("\0\0", 2);
}

} // namespace

// Each test builds its own input, either as a fixture tree or as text and records passed straight
// to the parser. A slot ending in _data supplies the rows for the slot of the same name.
class TestCpuMemory : public QObject
{
    Q_OBJECT

private slots:
    void affectedCpu_data();
    void affectedCpu();
    void staticInfo_data();
    void staticInfo();
    void frequencyText_data();
    void frequencyText();
    void loadBetweenSnapshots();
    void usageAndSummaryFromProcStat();
    void systemMemory_data();
    void systemMemory();
    void processMemory();
    void memoryModules_data();
    void memoryModules();
    void memoryDeviceRecordsInEntryOrder();
};

void TestCpuMemory::affectedCpu_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("microcode");
    QTest::addColumn<QByteArray>("secondPackageMicrocode");
    QTest::addColumn<bool>("affected");

    // One name serves most rows, so that the microcode alone decides their result. 0x129 counts as
    // affected and 0x12b does not, which puts the limit between them; 0x12f checks that higher
    // revisions pass as well.
    const QByteArray i9 = "13th Gen Intel(R) Core(TM) i9-13900K";
    QTest::newRow("old microcode") << i9 << QByteArray("0x129") << QByteArray("0x129") << true;
    QTest::newRow("fixed microcode") << i9 << QByteArray("0x12b") << QByteArray("0x12b") << false;
    QTest::newRow("newer microcode") << i9 << QByteArray("0x12f") << QByteArray("0x12f") << false;
    // An affected model whose revision cannot be read is reported as not affected, so an unknown
    // revision raises no alarm.
    QTest::newRow("microcode unreadable") << i9 << QByteArray() << QByteArray() << false;
    // The model is recognised inside a longer brand text, not by comparing the whole name.
    QTest::newRow("substring model") << QByteArray("Intel(R) Core(TM) i7-14700HX") << QByteArray("0x11f") << QByteArray("0x11f") << true;
    QTest::newRow("letter case differs") << QByteArray("13th Gen Intel(R) Core(TM) I9-13900K") << QByteArray("0x100")
                                         << QByteArray("0x100") << false;
    QTest::newRow("not in the list") << QByteArray("AMD Ryzen 9 7950X 16-Core Processor") << QByteArray("0xa601203")
                                     << QByteArray("0xa601203") << false;
    // Packages with different revisions: the verdict follows package 0 in both directions, which
    // shows that neither the lowest, the highest nor the last revision is taken.
    QTest::newRow("first package counts, old") << i9 << QByteArray("0x129") << QByteArray("0x12b") << true;
    QTest::newRow("first package counts, fixed") << i9 << QByteArray("0x12b") << QByteArray("0x129") << false;
}

void TestCpuMemory::affectedCpu()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, microcode);
    QFETCH(QByteArray, secondPackageMicrocode);
    QFETCH(bool, affected);

    FixtureRoot root;
    // Two processors in each of two packages, with package 0 first in the text.
    QVERIFY(root.write(QStringLiteral("/proc/cpuinfo"),
                       cpuinfo({{name, "3000.000", microcode, 0}, {name, "3000.000", microcode, 0},
                                {name, "3000.000", secondPackageMicrocode, 1}, {name, "3000.000", secondPackageMicrocode, 1}})));
    if (microcode.isEmpty()) {
        // Expected messages must be registered before the call that logs them, and Qt Test fails
        // the row if one does not arrive, so these lines check the logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[CpuInfo\\] failed to read CPU microcode")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[CpuInfo\\] affected CPU but microcode unavailable, skip BIOS check, cpu:")));
    } else if (affected) {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[CpuInfo\\] affected CPU detected, microcode: 0x")));
    }
    // Called once per row, since each registered message stands for one occurrence.
    QCOMPARE(CpuInfo().IsAffectedCPU(), affected);
    QCOMPARE(CpuInfo().getCpuName(), QString::fromLatin1(name));
}

void TestCpuMemory::staticInfo_data()
{
    QTest::addColumn<int>("logical");
    QTest::addColumn<QByteArray>("mhz");
    QTest::addColumn<int>("physical");
    QTest::addColumn<qint64>("expectedMHz");

    // The fixture text gives no core count, and the expected cores are half the logical
    // processors: 6 gives 3, 4 gives 2, and 1 stays 1 instead of rounding down to 0. The fraction
    // of the frequency is cut off, 3600.123 to 3600.
    QTest::newRow("six logical") << 6 << QByteArray("3600.123") << 3 << qint64(3600);
    QTest::newRow("one logical") << 1 << QByteArray("800.000") << 1 << qint64(800);
    // The frequency line is present but has no value, so the default of 3000 MHz is expected.
    QTest::newRow("no frequency") << 4 << QByteArray("") << 2 << qint64(3000);
}

void TestCpuMemory::staticInfo()
{
    QFETCH(int, logical);
    QFETCH(QByteArray, mhz);
    QFETCH(int, physical);
    QFETCH(qint64, expectedMHz);

    FixtureRoot root;
    QList<Processor> processors;
    // The blanks around the name check that it is trimmed before it is reported.
    for (int i = 0; i < logical; ++i)
        processors.append({"  Test CPU 9000  ", mhz, "0x1", 0});
    QVERIFY(root.write(QStringLiteral("/proc/cpuinfo"), cpuinfo(processors)));
    const CpuCoreInfo info = CpuInfo().getCpuStaticInfo();
    QCOMPARE(info.processorName, QStringLiteral("Test CPU 9000"));
    QCOMPARE(info.logicalProcessors, logical);
    QCOMPARE(info.physicalCores, physical);
    // The fixture has a single frequency source, so current and maximum carry the same value.
    QCOMPARE(info.currentMHz, expectedMHz);
    QCOMPARE(info.maxMHz, expectedMHz);
}

void TestCpuMemory::frequencyText_data()
{
    QTest::addColumn<qint64>("hertz");
    QTest::addColumn<QString>("text");

    // The unit changes exactly at 1000000 and 1000000000, so the rows sit on and just below these
    // limits. Plain hertz have no decimals, the larger units have two: 3600000000 / 1000000000
    // gives 3.60 GHz.
    QTest::newRow("0") << qint64(0) << "0 Hz";
    QTest::newRow("999999") << qint64(999999) << "999999 Hz";
    QTest::newRow("1000000") << qint64(1000000) << "1.00 MHz";
    QTest::newRow("800 MHz") << qint64(800000000) << "800.00 MHz";
    QTest::newRow("999.99 MHz") << qint64(999990000) << "999.99 MHz";
    QTest::newRow("1 GHz") << qint64(1000000000) << "1.00 GHz";
    QTest::newRow("3600 MHz") << qint64(3600000000) << "3.60 GHz";
}

void TestCpuMemory::frequencyText()
{
    QFETCH(qint64, hertz);
    QFETCH(QString, text);
    QCOMPARE(CpuInfo::formatFrequency(hertz), text);
}

void TestCpuMemory::loadBetweenSnapshots()
{
    // The columns are user, nice, system, idle and iowait, followed by fields left at zero here.
    // The counters are running totals, so the load comes from the difference between the two
    // texts.
    const QByteArray first = "cpu  300 0 0 2700 0 0 0 0 0 0\n"
                             "cpu0 100 0 0 900 0 0 0 0 0 0\n"
                             "cpu1 100 0 0 900 0 0 0 0 0 0\n"
                             "cpu2 100 0 0 900 0 0 0 0 0 0\n"
                             "cpu3 10 0 0 90 0 0 0 0 0 0\n"
                             "intr 12345\n";
    const QByteArray second = "cpu  400 0 0 2900 0 0 0 0 0 0\n"
                              "cpu0 150 0 0 950 0 0 0 0 0 0\n"   // 50 busy of 100
                              "cpu1 100 0 0 1000 0 0 0 0 0 0\n"  // idle
                              "cpu3 10 10 10 90 80 0 0 0 0 0\n"; // iowait counts as idle; cpu2 went away
    const QList<ProcFacts::ProcessorLoad> loads = ProcFacts::loadBetween(first, second);
    // Three entries: the "cpu" total and the "intr" line yield none, and cpu2 has no counterpart
    // in the second text.
    QCOMPARE(loads.size(), 3);
    QCOMPARE(loads.at(0).processorIndex, 0);
    // User time grows by 50 and idle by 50, so 50 of 100 ticks were busy.
    QCOMPARE(loads.at(0).usagePercent, 50.0);
    QCOMPARE(loads.at(1).processorIndex, 1);
    QCOMPARE(loads.at(1).usagePercent, 0.0);
    // Third in the list but processor 3: after a processor disappears, position and index differ,
    // so callers must go by processorIndex.
    QCOMPARE(loads.at(2).processorIndex, 3);
    // Nice and system add 10 each and iowait adds 80: 20 busy of 100. Counting iowait as busy
    // would give 100.
    QCOMPARE(loads.at(2).usagePercent, 20.0);
}

void TestCpuMemory::usageAndSummaryFromProcStat()
{
    FixtureRoot root;
    QVERIFY(root.write(QStringLiteral("/proc/cpuinfo"),
                       cpuinfo({{"Fixture CPU", "3600.000", "0x2", 0}, {"Fixture CPU", "3600.000", "0x2", 0},
                                {"Fixture CPU", "3600.000", "0x2", 0}, {"Fixture CPU", "3600.000", "0x2", 0}})));
    // The file stays the same between two readings, so the difference in total ticks is zero and
    // the result must be 0.0 despite the division.
    QVERIFY(root.write(QStringLiteral("/proc/stat"), "cpu  4 0 0 4 0 0 0 0 0 0\ncpu0 1 0 0 1\ncpu1 1 0 0 1\n"
                                                     "cpu2 1 0 0 1\ncpu3 1 0 0 1\n"));
    // A snapshot that does not move reads as no load on each processor.
    QCOMPARE(CpuInfo().getCpuInfoString(),
             QStringLiteral("Processor: Fixture CPU; Physical Cores: 2; Logical Processors: 4; "
                            "Current Frequency: 3.60 GHz; Maximum Frequency: 3.60 GHz; Current Usage: 0.0%"));
    // With an empty file there are no processors to average; the overall figure must still be a
    // plain 0.0.
    QVERIFY(root.write(QStringLiteral("/proc/stat"), QByteArray()));
    QVERIFY(CpuInfo().getCpuUsage().isEmpty());
    QCOMPARE(CpuInfo().getOverallCpuUsage(), 0.0);
}

void TestCpuMemory::systemMemory_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<quint64>("used");
    QTest::addColumn<uint>("load");

    const quint64 kib = 1024;
    // 16000000 - 4000000 = 12000000 kB used, which is 75 percent. The tiny MemFree value is there
    // to show that it is not the one taken as available.
    QTest::newRow("three quarters used") << QByteArray("MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n")
                                         << 16000000 * kib << 4000000 * kib << 12000000 * kib << 75u;
    QTest::newRow("all available") << QByteArray("MemTotal: 2048 kB\nMemAvailable: 2048 kB\n") << 2048 * kib << 2048 * kib
                                   << quint64(0) << 0u;
    // 1000 - 1200 would wrap around in unsigned arithmetic, so used memory is expected to stop at
    // 0, while the available figure is passed on unchanged.
    QTest::newRow("more available than total") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 1200 kB\n") << 1000 * kib
                                                << 1200 * kib << quint64(0) << 0u;
    // Empty text means that the file is not created at all, see the condition in systemMemory().
    QTest::newRow("unreadable") << QByteArray() << quint64(0) << quint64(0) << quint64(0) << 0u;
}

void TestCpuMemory::systemMemory()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(quint64, total);
    QFETCH(quint64, available);
    QFETCH(quint64, used);
    QFETCH(uint, load);

    FixtureRoot root;
    if (!meminfo.isEmpty())
        QVERIFY(root.write(QStringLiteral("/proc/meminfo"), meminfo));
    const SystemMemoryUsage usage = getSystemMemoryUsage();
    QCOMPARE(usage.totalBytes, total);
    QCOMPARE(usage.availableBytes, available);
    QCOMPARE(usage.usedBytes, used);
    QCOMPARE(usage.memoryLoadPercent, quint32(load));
}

void TestCpuMemory::processMemory()
{
    {
        // The inner block ends the fixture's life before the next one starts; two alive together
        // would fight over the one environment variable.
        FixtureRoot root;
        QVERIFY(root.write(QStringLiteral("/proc/self/status"), "Name:\tveld\nVmHWM:\t  204800 kB\nVmRSS:\t  102400 kB\n"));
        QVERIFY(root.write(QStringLiteral("/proc/self/smaps_rollup"),
                           "00400000-ffffffffff601000 ---p 00000000 00:00 0  [rollup]\nRss: 102400 kB\n"
                           "Private_Clean:     1024 kB\nPrivate_Dirty:    50000 kB\n"));
        const ProcessMemoryUsage usage = getCurrentProcessMemoryUsage();
        QCOMPARE(usage.workingSetBytes, quint64(102400) * 1024);
        QCOMPARE(usage.peakWorkingSetBytes, quint64(204800) * 1024);
        // Private memory is the clean and dirty parts together: 1024 + 50000 = 51024 kB.
        QCOMPARE(usage.privateBytes, quint64(51024) * 1024);
    }
    {
        // Nothing is written into this root, so absent files must read as zeros.
        FixtureRoot empty;
        const ProcessMemoryUsage usage = getCurrentProcessMemoryUsage();
        QCOMPARE(usage.workingSetBytes, quint64(0));
        QCOMPARE(usage.privateBytes, quint64(0));
        QCOMPARE(usage.peakWorkingSetBytes, quint64(0));
    }
    // This process, for real.
    const ProcessMemoryUsage own = getCurrentProcessMemoryUsage();
    // Both fixtures are gone by now, so these are real values, and just their relation can be
    // checked.
    QVERIFY(own.workingSetBytes > 0);
    QVERIFY(own.peakWorkingSetBytes >= own.workingSetBytes);
}

void TestCpuMemory::memoryModules_data()
{
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<QString>("generation");
    QTest::addColumn<QString>("frequency");

    // The configured speed 3200 wins over the rated 3600. Equal generations are merged into one,
    // while the frequencies keep one entry per module.
    QTest::newRow("two DDR4 at 3200") << QList<QByteArray>{memoryDevice(26, 8192, 3600, 3200), memoryDevice(26, 8192, 3600, 3200)}
                                      << "ddr4" << "3200,3200";
    // A configured speed of 0 falls back to the rated one, here 3200 for the first module.
    QTest::newRow("DDR4 and DDR5") << QList<QByteArray>{memoryDevice(26, 8192, 3200, 0), memoryDevice(34, 16384, 4800, 4800)}
                                   << "ddr4,ddr5" << "3200,4800";
    // Size 0 marks an empty slot: neither its type 26 nor its 2400 appears in the result.
    QTest::newRow("empty slot ignored") << QList<QByteArray>{memoryDevice(26, 0, 2400, 2400), memoryDevice(24, 4096, 1600, 1333)}
                                        << "ddr3" << "1333";
    // An unrecognised memory type does not discard the module; its speed is still listed.
    QTest::newRow("other type") << QList<QByteArray>{memoryDevice(30, 8192, 4266, 4266)} << "unknown" << "4266";
    QTest::newRow("no speeds") << QList<QByteArray>{memoryDevice(26, 8192, 0, 0)} << "ddr4" << "unknown";
    // At 0x17 bytes the record ends right after the rated speed, so reading the configured speed
    // must be skipped, not run past the end.
    QTest::newRow("old record without configured speed")
        << QList<QByteArray>{memoryDevice(24, 2048, 1066, 0, 0x17)} << "ddr3" << "1066";
    // The first byte is 0x10, type 16 and not 17, so the record is passed over whatever follows.
    QTest::newRow("not a memory device") << QList<QByteArray>{QByteArray("\x10\x17garbage-of-23-bytes....", 23)} << "unknown"
                                         << "unknown";
    QTest::newRow("none") << QList<QByteArray>{} << "unknown" << "unknown";
}

void TestCpuMemory::memoryModules()
{
    QFETCH(QList<QByteArray>, records);
    QFETCH(QString, generation);
    QFETCH(QString, frequency);

    const ProcFacts::MemoryModuleTexts texts = ProcFacts::describeMemoryModules(records);
    QCOMPARE(texts.generation, generation);
    QCOMPARE(texts.frequency, frequency);
}

void TestCpuMemory::memoryDeviceRecordsInEntryOrder()
{
    FixtureRoot root;
    const QString entries = QStringLiteral("/sys/firmware/dmi/entries/");
    // Written in the order 10, 2, 0 on purpose, so that neither creation order nor text order
    // gives the expected result.
    QVERIFY(root.write(entries + QStringLiteral("17-10/raw"), memoryDevice(34, 8192, 5600, 5600)));
    QVERIFY(root.write(entries + QStringLiteral("17-2/raw"), memoryDevice(26, 8192, 3200, 2933)));
    QVERIFY(root.write(entries + QStringLiteral("17-0/raw"), memoryDevice(26, 8192, 3200, 3200)));
    // A neighbouring entry of another type, which must not add a module.
    QVERIFY(root.write(entries + QStringLiteral("16-0/raw"), QByteArray(30, '\x10')));
    const ProcFacts::MemoryModuleTexts texts = ProcFacts::describeMemoryModules(ProcFacts::readMemoryDeviceRecords());
    QCOMPARE(texts.generation, QStringLiteral("ddr4,ddr5"));
    // Numeric order 0, 2, 10 gives 3200,2933,5600; sorting the names as text would put 17-10
    // before 17-2 and give 3200,5600,2933.
    QCOMPARE(texts.frequency, QStringLiteral("3200,2933,5600"));
}

// Runs with a core application, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCpuMemory)
#include "tst_cpumemory.moc"

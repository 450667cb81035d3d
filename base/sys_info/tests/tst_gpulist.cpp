// The display-adapter list against fixture /sys trees: DRM cards first, the PCI display
// controllers when the cards give none.
#include "sys_info/GpuDriverChecker.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QJsonObject>
#include <QtTest>

#include <future>

#include <sys/stat.h>

namespace {

// The tests fill this by position, and nearly all members are QByteArray, so a changed order would
// still compile but put values into the wrong files. New members belong at the end, with a
// default.
struct PciDevice
{
    QString address;
    QByteArray pciClass = "0x030000";
    QByteArray vendor;
    QByteArray device;
    QByteArray driver;          // empty: no driver bound
    QByteArray enable = "1";    // empty: no enable file
    QByteArray subsystemVendor = "0x1462";
    QByteArray subsystemDevice = "0x7d25";
    QByteArray revision = "0x04";
};

// Points the code under test at a temporary tree through an environment variable. The variable
// belongs to the whole process, so only one root may exist at a time, and it has to be created
// before a checker loads.
class FixtureRoot
{
public:
    FixtureRoot()
    {
        qputenv("VELDMARK_SYSROOT", sys().toLocal8Bit());
        QDir().mkpath(sys());
    }
    ~FixtureRoot() { qunsetenv("VELDMARK_SYSROOT"); }

    QString sys() const { return m_env.path(QStringLiteral("sys")); }
    void write(const QString &systemPath, const QByteArray &data) const { TestEnvironment::writeFile(sys() + systemPath, data); }

    // Writes one device folder in the layout of sysfs, each value followed by a newline as the
    // kernel prints it. An empty enable or driver leaves that entry out completely, which is a
    // different case from an entry holding "0".
    void addPci(const PciDevice &d) const
    {
        const QString base = QStringLiteral("/sys/bus/pci/devices/") + d.address;
        write(base + QStringLiteral("/class"), d.pciClass + '\n');
        write(base + QStringLiteral("/vendor"), d.vendor + '\n');
        write(base + QStringLiteral("/device"), d.device + '\n');
        write(base + QStringLiteral("/subsystem_vendor"), d.subsystemVendor + '\n');
        write(base + QStringLiteral("/subsystem_device"), d.subsystemDevice + '\n');
        write(base + QStringLiteral("/revision"), d.revision + '\n');
        if (!d.enable.isEmpty())
            write(base + QStringLiteral("/enable"), d.enable + '\n');
        if (!d.driver.isEmpty()) {
            // The driver's name is carried by the folder the link points to, not by the contents
            // of a file. The folder is made first so that the link does not dangle.
            const QString driverFolder = sys() + QStringLiteral("/sys/bus/pci/drivers/") + QString::fromLatin1(d.driver);
            QDir().mkpath(driverFolder);
            QFile::link(driverFolder, sys() + base + QStringLiteral("/driver"));
        }
    }
    // A card is tied to its PCI device only by the "device" link, so its number and the bus
    // address are independent of each other. twoDrmCards uses this to add them in a different
    // order.
    void addCard(int number, const QString &address) const
    {
        const QString card = sys() + QStringLiteral("/sys/class/drm/card") + QString::number(number);
        QDir().mkpath(card);
        QFile::link(sys() + QStringLiteral("/sys/bus/pci/devices/") + address, card + QStringLiteral("/device"));
    }
    // Creates the class folder without cards, to keep "the folder is there but empty" apart from
    // "there is no such folder".
    void makeDrmClass() const { QDir().mkpath(sys() + QStringLiteral("/sys/class/drm")); }

private:
    TestEnvironment m_env;
};

// A vendor starts at the first column, its devices after one tab, subsystems after two. The
// subsystem line carries the default ids of PciDevice, so a parser that took it for a device name
// would return "subsystem line" for a780.
const QByteArray kPciIds = "# fixture of the PCI id database\n"
                           "8086  Intel Corporation\n"
                           "\ta780  Raptor Lake-S GT1 [UHD Graphics 770]\n"
                           "\t\t1462 7d25  subsystem line\n"
                           "10de  NVIDIA Corporation\n"
                           "\t2684  AD102 [GeForce RTX 4090]\n";

} // namespace

// Each test builds its own root and its own checker, because a checker that has loaded keeps its
// list.
class TestGpuList : public QObject
{
    Q_OBJECT

private slots:
    void vendorOfADrmCard_data();
    void vendorOfADrmCard();
    void availability_data();
    void availability();
    void twoDrmCards();
    void pciFallbackWhenNoCards_data();
    void pciFallbackWhenNoCards();
    void noDrmClassLoadsOnceFromPci();
    void loadingCallsWaitForALoadUnderWay_data();
    void loadingCallsWaitForALoadUnderWay();
    void backgroundLoadFillsTheList();
};

// The names expected on the card path. An id without an entry gives the text "Unknown" and not an
// empty string.
void TestGpuList::vendorOfADrmCard_data()
{
    QTest::addColumn<QByteArray>("vendorId");
    QTest::addColumn<QString>("vendor");

    QTest::newRow("NVIDIA") << QByteArray("0x10de") << "NVIDIA";
    QTest::newRow("AMD") << QByteArray("0x1002") << "AMD";
    QTest::newRow("Intel") << QByteArray("0x8086") << "Intel";
    QTest::newRow("ASPEED") << QByteArray("0x1a03") << "ASPEED";
    QTest::newRow("Matrox") << QByteArray("0x102b") << "Matrox";
    QTest::newRow("Tseng Labs") << QByteArray("0x100c") << "Tseng Labs";
    QTest::newRow("STMicroelectronics") << QByteArray("0x104a") << "STMicroelectronics";
    QTest::newRow("S3 Graphics") << QByteArray("0x5333") << "S3 Graphics";
    QTest::newRow("Microsoft") << QByteArray("0x1414") << "Microsoft";
    QTest::newRow("NEC is not Cirrus Logic") << QByteArray("0x1033") << "Unknown";
    QTest::newRow("unknown vendor") << QByteArray("0x1234") << "Unknown";
}

void TestGpuList::vendorOfADrmCard()
{
    QFETCH(QByteArray, vendorId);
    QFETCH(QString, vendor);

    FixtureRoot root;
    root.addPci({QStringLiteral("0000:01:00.0"), "0x030000", vendorId, "0x1111", "somedrv"});
    root.addCard(0, QStringLiteral("0000:01:00.0"));
    GpuDriverChecker checker;
    const QList<GpuInfo> gpus = checker.getAllGpus(true);
    QCOMPARE(gpus.size(), 1);
    QCOMPARE(gpus.first().vendor, vendor);
    // mid(2) drops the "0x", so 0x10de must show up as VEN_10DE. Only the start is compared,
    // because the subsystem and the revision follow.
    QVERIFY(gpus.first().deviceId.startsWith(QStringLiteral("PCI\\VEN_") + QString::fromLatin1(vendorId.mid(2)).toUpper() + "&DEV_1111"));
}

// A card counts as available when a driver is bound and enable does not say "0". A missing enable
// file is no objection, a missing driver is.
void TestGpuList::availability_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QByteArray>("enable");
    QTest::addColumn<bool>("available");

    QTest::newRow("driven and enabled") << QByteArray("amdgpu") << QByteArray("1") << true;
    QTest::newRow("driven, no enable file") << QByteArray("amdgpu") << QByteArray() << true;
    QTest::newRow("no driver") << QByteArray() << QByteArray("1") << false;
    QTest::newRow("disabled") << QByteArray("amdgpu") << QByteArray("0") << false;
}

void TestGpuList::availability()
{
    QFETCH(QByteArray, driver);
    QFETCH(QByteArray, enable);
    QFETCH(bool, available);

    FixtureRoot root;
    PciDevice device{QStringLiteral("0000:03:00.0"), "0x030000", "0x1002", "0x744c", driver, enable};
    root.addPci(device);
    root.addCard(0, device.address);
    GpuDriverChecker checker;
    // Nothing has called init() here: hasAvailableGpu() has to load the list itself, and the
    // checker is ready afterwards.
    QCOMPARE(checker.hasAvailableGpu(), available);
    QVERIFY(checker.isReady());
}

void TestGpuList::twoDrmCards()
{
    FixtureRoot root;
    root.write(QStringLiteral("/usr/share/misc/pci.ids"), kPciIds);
    // The two version sources: the i915 card is expected to report the kernel release, the nvidia
    // card the version of its own module.
    root.write(QStringLiteral("/proc/sys/kernel/osrelease"), "6.1.0-fixture\n");
    root.write(QStringLiteral("/sys/module/nvidia/version"), "535.54.03\n");
    root.addPci({QStringLiteral("0000:00:02.0"), "0x030000", "0x8086", "0xa780", "i915"});
    root.addPci({QStringLiteral("0000:01:00.0"), "0x030000", "0x10de", "0x2684", "nvidia", "1", "0x10de", "0x16f3", "0xa1"});
    // Card 1 is created before card 0, while the list must still start with card 0.
    root.addCard(1, QStringLiteral("0000:01:00.0"));
    root.addCard(0, QStringLiteral("0000:00:02.0"));
    // A connector and a render node live in the same class folder. Neither is a card, so the count
    // must stay at two.
    QDir().mkpath(root.sys() + QStringLiteral("/sys/class/drm/card0-HDMI-A-1"));
    QDir().mkpath(root.sys() + QStringLiteral("/sys/class/drm/renderD128"));

    GpuDriverChecker checker;
    checker.init();
    QVERIFY(checker.isReady());
    const QList<GpuInfo> gpus = checker.getAllGpus(false);
    QCOMPARE(gpus.size(), 2);
    QCOMPARE(gpus.at(0).name, QStringLiteral("Raptor Lake-S GT1 [UHD Graphics 770]"));
    QCOMPARE(gpus.at(0).vendor, QStringLiteral("Intel"));
    // SUBSYS holds the subsystem device first and the vendor second: 0x7d25 and 0x1462 become
    // 7D251462.
    QCOMPARE(gpus.at(0).deviceId, QStringLiteral("PCI\\VEN_8086&DEV_A780&SUBSYS_7D251462&REV_04"));
    QCOMPARE(gpus.at(0).driverVersion, QStringLiteral("6.1.0-fixture"));
    // Cards leave this flag false, even for the first one; the PCI fallback is what sets it.
    QCOMPARE(gpus.at(0).firstAdapter, false);
    QCOMPARE(gpus.at(1).name, QStringLiteral("AD102 [GeForce RTX 4090]"));
    QCOMPARE(gpus.at(1).vendor, QStringLiteral("NVIDIA"));
    QCOMPARE(gpus.at(1).deviceId, QStringLiteral("PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE&REV_A1"));
    QCOMPARE(gpus.at(1).driverVersion, QStringLiteral("535.54.03"));
    QVERIFY(gpus.at(1).available);

    const QJsonArray plain = checker.getAllGpusInfoList(false);
    QCOMPARE(plain.size(), 2);
    // Compares the whole object, so an additional key would fail too. The date may only appear
    // when it is asked for, as the next check shows.
    QCOMPARE(plain.at(1).toObject(), QJsonObject({{"driver_desc", "AD102 [GeForce RTX 4090]"},
                                                  {"driver_version", "535.54.03"},
                                                  {"provider_name", "NVIDIA"}}));
    const QJsonObject dated = checker.getAllGpusInfoList(true).at(0).toObject();
    // QJsonObject returns its keys sorted, so this order does not depend on how they were
    // inserted.
    QCOMPARE(dated.keys(), QStringList({"device_date", "driver_desc", "driver_version", "provider_name"}));

    // Ready for good: a later change of the machine is not looked at again.
    root.addPci({QStringLiteral("0000:02:00.0"), "0x030000", "0x1002", "0x744c", "amdgpu"});
    root.addCard(2, QStringLiteral("0000:02:00.0"));
    checker.init();
    QCOMPARE(checker.getAllGpus(true).size(), 2);
}

// The fallback knows fewer vendors than the card path: 0x102b is "Matrox" there and "Unknown"
// here.
void TestGpuList::pciFallbackWhenNoCards_data()
{
    QTest::addColumn<QByteArray>("vendorId");
    QTest::addColumn<QString>("vendor");

    QTest::newRow("NVIDIA") << QByteArray("0x10de") << "NVIDIA";
    QTest::newRow("ASPEED") << QByteArray("0x1a03") << "ASPEED";
    QTest::newRow("Matrox, not in the short table") << QByteArray("0x102b") << "Unknown";
}

void TestGpuList::pciFallbackWhenNoCards()
{
    QFETCH(QByteArray, vendorId);
    QFETCH(QString, vendor);

    FixtureRoot root;
    root.makeDrmClass();
    // Class 0x060100 is a bridge, so it must be left out. The two devices below, 0x030000 and
    // 0x038000, both belong to display class 03 and make up the expected two entries.
    root.addPci({QStringLiteral("0000:00:1f.0"), "0x060100", "0x8086", "0x7a04", "lpc_ich"});
    root.addPci({QStringLiteral("0000:00:02.0"), "0x030000", vendorId, "0x0534", QByteArray(), QByteArray()});
    root.addPci({QStringLiteral("0000:05:00.0"), "0x038000", "0x10de", "0x20b0", QByteArray()});

    GpuDriverChecker checker;
    checker.init();
    QVERIFY(checker.isReady()); // the card list was read; it was just empty
    const QList<GpuInfo> gpus = checker.getAllGpus(false);
    QCOMPARE(gpus.size(), 2);
    // Ids from the fallback have neither the "PCI\" prefix nor the SUBSYS and REV parts that cards
    // get, so the two forms are not interchangeable.
    QCOMPARE(gpus.at(0).deviceId, QStringLiteral("VEN_") + QString::fromLatin1(vendorId.mid(2)).toUpper() + "&DEV_0534");
    QCOMPARE(gpus.at(0).vendor, vendor);
    QCOMPARE(gpus.at(0).name, gpus.at(0).deviceId); // no PCI id database on this root
    // Available although this device has neither a driver nor an enable file; the rule for cards
    // does not apply on this path.
    QVERIFY(gpus.at(0).available);
    QVERIFY(gpus.at(0).firstAdapter);
    QCOMPARE(gpus.at(1).deviceId, QStringLiteral("VEN_10DE&DEV_20B0"));
    QVERIFY(!gpus.at(1).firstAdapter);
    QVERIFY(gpus.at(1).driverVersion.isEmpty());
}

namespace {

// Globals, because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_gpuLines;
QtMessageHandler g_previousHandler = nullptr;

// Collects the checker's lines and passes the rest to the earlier handler, so that QtTest still
// sees them. The list has no lock, which suits the one test that installs this, as it starts no
// threads.
void keepGpuLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("[GpuDriverChecker]")))
        g_gpuLines.append(text);
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

void TestGpuList::noDrmClassLoadsOnceFromPci()
{
    FixtureRoot root;
    root.addPci({QStringLiteral("0000:00:02.0"), "0x030000", "0x8086", "0xa780", "i915"});
    g_gpuLines.clear();
    g_previousHandler = qInstallMessageHandler(keepGpuLines);
    GpuDriverChecker checker;
    // Results go into locals and are compared after the handler is restored. A failing QCOMPARE
    // returns from the function at once and would otherwise leave this handler installed for later
    // tests.
    const int first = int(checker.getAllGpusInfoList(false).size());
    const bool available = checker.hasAvailableGpu();
    const int third = int(checker.getAllGpusInfoList(true).size());
    const bool ready = checker.isReady();
    GpuDriverChecker another; // a second load in the same process says nothing new about drm
    another.init();
    qInstallMessageHandler(g_previousHandler);

    QCOMPARE(first, 1);
    QVERIFY(available);
    QCOMPARE(third, 1);
    QVERIFY(ready);
    // One line for two checkers: the message appears once per process. An earlier test that loaded
    // without the class folder would use it up, and this count would be 0.
    QCOMPARE(g_gpuLines.filter(QLatin1String("no /sys/class/drm")).size(), 1);
    QCOMPARE(g_gpuLines.filter(QLatin1String("retry")).size(), 0);
    // One PCI enumeration per checker: this one and the second one.
    QCOMPARE(g_gpuLines.filter(QLatin1String("DXGI found:")).size(), 2);
    QCOMPARE(checker.getAllGpus(false).first().deviceId, QStringLiteral("VEN_8086&DEV_A780"));
}


namespace {

// A root whose PCI id database is a named pipe: a load blocks in it until the test writes.
struct SlowDatabaseRoot
{
    SlowDatabaseRoot()
    {
        root.addPci({QStringLiteral("0000:00:02.0"), "0x030000", "0x8086", "0xa780", "i915"});
        root.addCard(0, QStringLiteral("0000:00:02.0"));
        QDir().mkpath(root.sys() + QStringLiteral("/usr/share/misc"));
        // The parent folder must exist first. The result is kept in a member because a QVERIFY in
        // a constructor would not stop the test; the tests check it before they go on.
        made = mkfifo(QFile::encodeName(database()).constData(), 0600) == 0;
    }
    QString database() const { return root.sys() + QStringLiteral("/usr/share/misc/pci.ids"); }
    // Opens the pipe (returns once a load has opened it to read), writes the database, closes.
    bool answer(const std::function<void()> &whileOpen)
    {
        // Opening a named pipe for writing blocks until someone opens it for reading, so a load
        // that never reads the database would hang the test here.
        QFile pipe(database());
        if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        // The writing end is open but still empty, so the reader can neither get data nor see the
        // end of the file while the callback runs.
        whileOpen();
        // The pipe closes when the function returns, which gives the reader its end of file and
        // lets the load finish.
        return pipe.write(kPciIds) == kPciIds.size();
    }

    FixtureRoot root;
    bool made = false;
};

using LoadingCall = std::function<QString(GpuDriverChecker &)>;

} // namespace

// Needed for a std::function as a test data column, and it has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(LoadingCall)

void TestGpuList::loadingCallsWaitForALoadUnderWay_data()
{
    // Each call returns the name of the first adapter, or an empty string if it saw no list, so
    // one comparison covers all three ways of loading.
    QTest::addColumn<LoadingCall>("call");
    QTest::newRow("getAllGpus with the load flag") << LoadingCall([](GpuDriverChecker &checker) {
        const QList<GpuInfo> gpus = checker.getAllGpus(true);
        return gpus.isEmpty() ? QString() : gpus.first().name;
    });
    QTest::newRow("getAllGpusInfoList") << LoadingCall([](GpuDriverChecker &checker) {
        const QJsonArray list = checker.getAllGpusInfoList(true);
        return list.isEmpty() ? QString() : list.first().toObject().value("driver_desc").toString();
    });
    // The second call does not load, so the name it returns comes from the list that
    // hasAvailableGpu() waited for.
    QTest::newRow("hasAvailableGpu") << LoadingCall([](GpuDriverChecker &checker) {
        return checker.hasAvailableGpu() ? checker.getAllGpus(false).first().name : QString();
    });
}

// A caller that needs the list while another thread is loading it gets the loaded list, not
// the empty one the other thread has not replaced yet.
void TestGpuList::loadingCallsWaitForALoadUnderWay()
{
    QFETCH(LoadingCall, call);
    SlowDatabaseRoot slow;
    QVERIFY(slow.made);
    GpuDriverChecker checker;
    std::future<void> loader = std::async(std::launch::async, [&checker] { checker.init(); });
    // Declared outside the callback because the destructor of a std::async future waits for its
    // thread. Inside, it would wait before the database was written, and neither thread could go
    // on.
    std::future<QString> asked;
    QVERIFY(slow.answer([&] {
        // The loader is inside its read of the database now.
        asked = std::async(std::launch::async, [&checker, call] { return call(checker); });
        // Still waiting after 300 ms is the expected result. A failure returns only from the
        // callback, so the database is written all the same and the threads can end.
        QCOMPARE(asked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    }));
    loader.wait();
    QCOMPARE(asked.get(), QStringLiteral("Raptor Lake-S GT1 [UHD Graphics 770]"));
}

// The window's start of the load returns while the load is still reading; the list arrives
// for the readers that do not load themselves once it ends.
void TestGpuList::backgroundLoadFillsTheList()
{
    SlowDatabaseRoot slow;
    QVERIFY(slow.made);
    GpuDriverChecker checker;
    // Nobody has opened the pipe for writing yet, so the load cannot be finished. If this call
    // returns, it did not wait for the load.
    std::future<void> started = std::async(std::launch::async, [&checker] { checker.initInBackground(); });
    QCOMPARE(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    QVERIFY(slow.answer([&] {
        // While the load is stuck in the pipe, both calls must answer at once: not ready, and an
        // empty list.
        QVERIFY(!checker.isReady());
        QVERIFY(checker.getAllGpus(false).isEmpty());
    }));
    // answer() returns once the data is written, which may be before the load has parsed it, so
    // this polls for a while and does not check just once.
    QTRY_VERIFY(checker.isReady());
    const QList<GpuInfo> gpus = checker.getAllGpus(false);
    QCOMPARE(gpus.size(), 1);
    QCOMPARE(gpus.first().name, QStringLiteral("Raptor Lake-S GT1 [UHD Graphics 770]"));
}
QTEST_GUILESS_MAIN(TestGpuList)
#include "tst_gpulist.moc"

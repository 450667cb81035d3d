// The instance-mode decision and its virtual-machine score, against fixture DMI trees and
// disk models with an injected CPUID reader.
#include "sys_info/InstanceModeDecision.h"

#include "TestEnvironment.h"

#include <QtTest>

// QFETCH and addColumn carry values inside QVariant, so the fingerprint struct has to be
// registered as a metatype before it can be a column.
Q_DECLARE_METATYPE(UniqueDeviceFingerprint)

class TestInstanceMode : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every data row, even one whose QCOMPARE failed and returned early. The CPUID
    // provider and the environment variable outlive a test function, so without this reset one
    // row's fixture would leak into the next.
    void cleanup() { setHypervisorCpuidProvider({}); qunsetenv("VELDMARK_SYSROOT"); }
    void vmMarker_data();
    void vmMarker();
    void physicalMaker_data();
    void physicalMaker();
    void placeholderAndGeneric_data();
    void placeholderAndGeneric();
    void diskOrGpu_data();
    void diskOrGpu();
    void decision_data();
    void decision();
};

void TestInstanceMode::vmMarker_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("vm");
    QTest::newRow("vmware") << "VMware, Inc. VMware7,1" << true;
    QTest::newRow("vbox") << "VBOX HARDDISK" << true;
    QTest::newRow("kvm") << "Red Hat KVM" << true;
    QTest::newRow("hyper-v") << "Microsoft Corporation Virtual Machine" << true;
    // Here the phrase "Virtual Machine" is absent and the words stand apart, so the match must not
    // depend on them being adjacent. The next row shows that the maker's name alone is not enough.
    QTest::newRow("microsoft and virtual apart") << "Microsoft Corporation Hyper Virtual" << true;
    QTest::newRow("surface") << "Microsoft Corporation Surface Pro" << false;
    QTest::newRow("physical") << "Dell Inc. OptiPlex" << false;
    QTest::newRow("empty") << "" << false;
}

void TestInstanceMode::vmMarker()
{
    QFETCH(QString, text);
    QFETCH(bool, vm);
    QCOMPARE(containsVmMarker(text), vm);
}

void TestInstanceMode::physicalMaker_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("physical");
    // The padding is deliberate: a maker string with blanks around it must still match.
    QTest::newRow("dell") << " Dell Inc. " << "OptiPlex" << true;
    QTest::newRow("hp blank") << "HP Inc" << "EliteBook" << true;
    QTest::newRow("hp comma") << "HP, Inc" << "x" << true;
    // Both spellings with "Inc" count, with a blank or with a comma, while the bare two letters do
    // not.
    QTest::newRow("hp alone") << "HP" << "x" << false;
    // Virtual-machine text in the model outranks a maker that would pass by itself, as the first
    // row shows for the same maker.
    QTest::newRow("vm text is never physical") << "Dell Inc." << "VMware Virtual Platform" << false;
    QTest::newRow("surface") << "Microsoft Corporation" << "Surface Laptop" << true;
    QTest::newRow("microsoft other") << "Microsoft Corporation" << "Xbox" << false;
    // A known maker's name counts in the maker column only; found in the model it proves nothing.
    QTest::newRow("maker in model only") << "Board Co" << "Lenovo-like" << false;
}

void TestInstanceMode::physicalMaker()
{
    QFETCH(QString, maker);
    QFETCH(QString, model);
    QFETCH(bool, physical);
    QCOMPARE(isPhysicalOemMachine(maker, model), physical);
}

// The fingerprint is filled in the order UUID, board maker, board product, CPU. The two checks are
// independent, so each row states both results and the rows mix them.
void TestInstanceMode::placeholderAndGeneric_data()
{
    QTest::addColumn<UniqueDeviceFingerprint>("fp");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<bool>("generic");
    QTest::newRow("zeros with hyphens") << UniqueDeviceFingerprint{"00000000-0000-0000-0000-000000000000", "A", "B", "c"}
                                        << true << false;
    // Seven zeros are too short to count as a placeholder, whereas the long run in the row above
    // does once its hyphens are ignored.
    QTest::newRow("seven zeros") << UniqueDeviceFingerprint{"0000000", "A", "B", "c"} << false << false;
    // Braces and hyphens are ignored, which leaves twelve Fs. The empty maker and product make the
    // board generic as well.
    QTest::newRow("ffs in braces") << UniqueDeviceFingerprint{"{FFFFFFFF-FFFF}", "", "", "c"} << true << true;
    QTest::newRow("real uuid, default string maker") << UniqueDeviceFingerprint{"4c4c4544-0042", "Default String", "X1", "c"}
                                                     << false << true;
    // One generic field is enough, here the product and above the maker, and the different
    // capitals show that case does not matter.
    QTest::newRow("default string product") << UniqueDeviceFingerprint{"1", "A", "default string", "c"} << false << true;
}

void TestInstanceMode::placeholderAndGeneric()
{
    QFETCH(UniqueDeviceFingerprint, fp);
    QFETCH(bool, placeholder);
    QFETCH(bool, generic);
    QCOMPARE(isPlaceholderUuid(fp), placeholder);
    QCOMPARE(isGenericBoard(fp), generic);
}

void TestInstanceMode::diskOrGpu_data()
{
    QTest::addColumn<QStringList>("disks");
    QTest::addColumn<QStringList>("gpus");
    QTest::addColumn<int>("score");
    QTest::newRow("none") << QStringList{"Samsung SSD 980"} << QStringList{"NVIDIA GeForce"} << 0;
    QTest::newRow("disk") << QStringList{"x", "VBOX HARDDISK"} << QStringList{} << 20;
    QTest::newRow("gpu") << QStringList{} << QStringList{"VMware SVGA 3D"} << 20;
    // Two hits do not add up to 40: one source gives 20 and the second only 5 more, hence 25.
    QTest::newRow("both") << QStringList{"QEMU HARDDISK"} << QStringList{"VirtualBox Graphics Adapter"} << 25;
}

void TestInstanceMode::diskOrGpu()
{
    QFETCH(QStringList, disks);
    QFETCH(QStringList, gpus);
    QFETCH(int, score);
    QCOMPARE(diskOrGpuScore(disks, gpus), score);
}

// Each row lists the fixture first and then three results: the score, whether the evidence is
// strong, and the final decision. Score and decision are checked apart because the same score can
// lead to different decisions.
void TestInstanceMode::decision_data()
{
    QTest::addColumn<QStringList>("dmi"); // sys_vendor, product_name, bios_vendor, bios_version
    QTest::addColumn<QString>("disk");
    QTest::addColumn<UniqueDeviceFingerprint>("fp");
    QTest::addColumn<bool>("hvPresent");
    QTest::addColumn<QString>("hvVendor");
    QTest::addColumn<int>("score");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<bool>("instance");
    const UniqueDeviceFingerprint plain{"4c4c4544-0042-1234", "Board Co", "X1", "CPU"};
    const UniqueDeviceFingerprint zerosGeneric{"00000000-0000-0000-0000-000000000000", "Default string", "Default string", "CPU"};
    const UniqueDeviceFingerprint zerosBoard{"00000000-0000-0000-0000-000000000000", "Board Co", "X1", "CPU"};
    // The score stays at 30, the same as for the unbranded machine in the next row with the same
    // CPUID answer.
    QTest::newRow("dell vetoes a hypervisor") << QStringList{"Dell Inc.", "OptiPlex 7090", "Dell Inc.", "1.2"} << ""
                                              << plain << true << "Microsoft Hv" << 30 << false << false;
    QTest::newRow("physical with hyper-v bit and signature")
        << QStringList{"Board Co", "Tower", "AMI", "F1"} << "Samsung SSD" << plain << true << "Microsoft Hv" << 30 << false
        << false;
    QTest::newRow("vm system, disk and cpuid: rule A")
        << QStringList{"Dell Inc.", "VMware Virtual Platform", "Phoenix", "6.00"} << "VMware Virtual S" << plain << true
        << "VMwareVMware" << 95 << true << true;
    // Strong evidence does not decide by itself: 35 points from the BIOS strings set the flag, yet
    // no instance is created.
    QTest::newRow("bios alone strong") << QStringList{"Board Co", "Tower", "innotek GmbH", "VirtualBox"} << "" << plain
                                       << false << "" << 35 << true << false;
    // The sum is 35 for the BIOS and 20 for the disk, less 15 for the physical maker, which gives
    // 40.
    QTest::newRow("bios strong, physical system: minus 15, vetoed")
        << QStringList{"LENOVO", "ThinkPad", "innotek GmbH", "VirtualBox"} << "VBOX HARDDISK" << plain << false << ""
        << 40 << true << false;
    // The hypervisor bit alone is worth 10. A known signature brings the total to 30, as in the
    // rows above, so the signature accounts for 20.
    QTest::newRow("unknown signature only counts the bit")
        << QStringList{"Board Co", "Tower", "AMI", "F1"} << "" << plain << true << "Other" << 10 << false << false;
    // Disk 20 and CPUID 30 make 50. This row and the next differ only in the board fields of the
    // fingerprint, and that alone turns the decision.
    QTest::newRow("placeholder, generic board, 50: rule B")
        << QStringList{"To Be Filled", "Default", "AMI", "F1"} << "VBOX HARDDISK" << zerosGeneric << true << "KVMKVMKVM"
        << 50 << false << true;
    QTest::newRow("placeholder, real board, 50: standard")
        << QStringList{"To Be Filled", "Default", "AMI", "F1"} << "VBOX HARDDISK" << zerosBoard << true << "KVMKVMKVM"
        << 50 << false << false;
    QTest::newRow("vm board raises to 25") << QStringList{"Board Co", "Tower", "AMI", "F1"} << ""
                                           << UniqueDeviceFingerprint{"1", "QEMU", "Standard PC", "CPU"} << false << ""
                                           << 25 << false << false;
}

void TestInstanceMode::decision()
{
    QFETCH(QStringList, dmi);
    QFETCH(QString, disk);
    QFETCH(UniqueDeviceFingerprint, fp);
    QFETCH(bool, hvPresent);
    QFETCH(QString, hvVendor);
    QFETCH(int, score);
    QFETCH(bool, strong);
    QFETCH(bool, instance);
    TestEnvironment env;
    const QString sys = env.path(QStringLiteral("sys"));
    const char *files[] = {"sys_vendor", "product_name", "bios_vendor", "bios_version"};
    // The position in files must match the column order of dmi, since both are read with the same
    // index.
    for (int i = 0; i < 4; ++i)
        TestEnvironment::writeFile(sys + "/sys/class/dmi/id/" + files[i], dmi[i].toUtf8() + '\n');
    // An empty disk text leaves the model file out altogether, so the row describes a machine
    // without that disk.
    if (!disk.isEmpty())
        TestEnvironment::writeFile(sys + "/sys/block/sda/device/model", disk.toUtf8() + '\n');
    // The directory stays empty, so no graphics card contributes to the expected score.
    QDir().mkpath(sys + "/sys/class/drm");
    qputenv("VELDMARK_SYSROOT", sys.toLocal8Bit());
    // The lambda copies its values because the provider stays installed after this function
    // returns, until cleanup() clears it.
    setHypervisorCpuidProvider([=] { return HypervisorCpuid{hvPresent, hvVendor}; });
    // Starts as the opposite of the expected flag, so the test also fails if computeVmScore()
    // never writes it.
    bool isStrong = !strong;
    QCOMPARE(computeVmScore(fp, &isStrong), score);
    QCOMPARE(isStrong, strong);
    QCOMPARE(shouldCreateInstanceMode(fp), instance);
}

// Guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestInstanceMode)
#include "tst_instancemode.moc"

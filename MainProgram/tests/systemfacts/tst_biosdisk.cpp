// The BIOS date form, and the solid-state test of a volume's disks over fixture /sys trees.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "MessageLog.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// The tests that read /sys or /proc build their own fixture for each data row, so a row does not
// depend on what an earlier one added or removed.
class TestBiosDisk : public QObject
{
    Q_OBJECT

private slots:
    void formatBiosDate_data();
    void formatBiosDate();
    void volumeOnSsdDisks_data();
    void volumeOnSsdDisks();
    void rotatingDiskIsLogged();
    void pathOfTheFixtureDevice_data();
    void pathOfTheFixtureDevice();
    void volumeRoot_data();
    void volumeRoot();
};

// The rows expect a date only when the first eight characters are all digits: 20210105 splits into
// 2021, 01 and 05 and loses its leading zeros. Any other text must come back unchanged.
void TestBiosDisk::formatBiosDate_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("formatted");
    QTest::newRow("eight digits") << "20210105" << "2021/1/5";
    QTest::newRow("the other form's full stamp") << "20210105000000.000000+000" << "2021/1/5";
    QTest::newRow("month and day without zeros") << "19991231" << "1999/12/31";
    QTest::newRow("year with leading zeros") << "00420707" << "42/7/7";
    QTest::newRow("four characters") << "2021" << "2021";
    QTest::newRow("seven characters") << "2021010" << "2021010";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("eight letters") << "abcdefgh" << "abcdefgh";
    // Split at the same places this gives 1999, -1 and -5, which a lenient number parser would
    // accept; the row demands a check for digits instead. The next row does the same with a blank.
    QTest::newRow("signs and short parts") << "1999-1-5xxx" << "1999-1-5xxx";
    QTest::newRow("a blank inside") << "2021 105" << "2021 105";
    QTest::newRow("letter in the day") << "2021010x" << "2021010x";
}

void TestBiosDisk::formatBiosDate()
{
    QFETCH(QString, date);
    QFETCH(QString, formatted);
    QCOMPARE(QString::fromStdWString(NxSDKTools::formatBiosDate(date.toStdWString())), formatted);
}

// False is expected as soon as one disk beneath the volume rotates. Where nothing can be found out
// (no queue file, no node, major 0) the expected answer is solid-state.
void TestBiosDisk::volumeOnSsdDisks_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("onSsd");
    QTest::newRow("partition of a rotating disk") << 8 << 1 << false;
    QTest::newRow("rotating disk itself") << 8 << 0 << false;
    QTest::newRow("partition of a solid-state disk") << 8 << 17 << true;
    QTest::newRow("mapper over two, one rotating") << 254 << 0 << false;
    QTest::newRow("mapper over solid-state partitions") << 254 << 1 << true;
    // 254:2 lies on dm-0, which lies on sdb1 and sda2, so the rotating sda is found only by
    // following slaves through two levels.
    QTest::newRow("mapper over a mapper over a rotating disk") << 254 << 2 << false;
    QTest::newRow("nvme, not rotating") << 259 << 0 << true;
    QTest::newRow("nvme partition") << 259 << 1 << true;
    QTest::newRow("disk without a queue file") << 65 << 0 << true;
    QTest::newRow("missing node") << 8 << 99 << true;
    QTest::newRow("no block device (overlay, tmpfs)") << 0 << 45 << true;
}

void TestBiosDisk::volumeOnSsdDisks()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, onSsd);
    TestEnvironment env;
    SysRootFixture sys(env.path("sys"));
    // Disks come first, then their partitions, then the volumes over them, because each call
    // refers to names added before. dm-0 must therefore precede dm-2.
    sys.addDisk("sda", 8, 0, true);
    sys.addPartition("sda", "sda1", 8, 1);
    sys.addPartition("sda", "sda2", 8, 2);
    sys.addDisk("sdb", 8, 16, false);
    sys.addPartition("sdb", "sdb1", 8, 17);
    sys.addPartition("sdb", "sdb2", 8, 18);
    sys.addDisk("nvme0n1", 259, 0, false);
    sys.addPartition("nvme0n1", "nvme0n1p1", 259, 1);
    sys.addDisk("sdq", 65, 0, false);
    sys.remove("/sys/devices/pci0000:00/block/sdq/queue/rotational");
    sys.addStackedVolume("dm-0", 254, 0, {"sdb1", "sda2"});
    sys.addStackedVolume("dm-1", 254, 1, {"sdb2", "nvme0n1p1"});
    sys.addStackedVolume("dm-2", 254, 2, {"dm-0"});
    QCOMPARE(NxSDKTools::isVolumeOnSsdDisks(quint32(major), quint32(minor)), onSsd);
}

void TestBiosDisk::rotatingDiskIsLogged()
{
    TestEnvironment env;
    SysRootFixture sys(env.path("sys"));
    sys.addDisk("sda", 8, 0, true);
    sys.addPartition("sda", "sda1", 8, 1);
    MessageLog log;
    QVERIFY(!NxSDKTools::isVolumeOnSsdDisks(8, 1));
    // The question is about the partition sda1, yet the single expected line names the whole disk
    // that holds it.
    QCOMPARE(log.lines("[IsSSD]"), QStringList{"D [IsSSD] disk sda incurs seek penalty (HDD)"});
}

void TestBiosDisk::pathOfTheFixtureDevice_data()
{
    QTest::addColumn<bool>("rotational");
    QTest::newRow("rotating") << true;
    QTest::newRow("solid-state") << false;
}

void TestBiosDisk::pathOfTheFixtureDevice()
{
    QFETCH(bool, rotational);
    TestEnvironment env;
    struct stat st;
    // The real device number of the test folder is needed because IsSSD is given a real path.
    // Major 0 marks a file system without a block device, where the fixture could not steer the
    // answer.
    QCOMPARE(::stat(QFile::encodeName(env.root()).constData(), &st), 0);
    if (::major(st.st_dev) == 0)
        QSKIP("the test folder lies on a file system without a block device");
    SysRootFixture sys(env.path("sys"));
    // The test folder's own device, described by the fixture.
    sys.addDisk("vdx", int(::major(st.st_dev)), int(::minor(st.st_dev)), rotational);
    QCOMPARE(NxSDKTools::IsSSD(env.root()), !rotational);
    // A folder that does not exist yet belongs to the volume of the folders above it.
    QCOMPARE(NxSDKTools::IsSSD(env.path("not/made/yet")), !rotational);
}

// The rows expect the deepest mount point that holds the path, compared by whole folder names:
// "/mnt/game disk 2" is not inside "/mnt/game disk".
void TestBiosDisk::volumeRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::newRow("on the root volume") << "/opt/games/Veldmark" << "/";
    QTest::newRow("on a mounted disk") << "/mnt/game disk/Veldmark/Engine" << "/mnt/game disk";
    QTest::newRow("the mount point itself") << "/mnt/game disk" << "/mnt/game disk";
    QTest::newRow("a name that only begins alike") << "/mnt/game disk 2/x" << "/";
}

void TestBiosDisk::volumeRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    TestEnvironment env;
    SysRootFixture sys(env.path("sys"));
    // mountinfo writes a blank in a mount point as the octal escape \040, so the reader has to
    // decode it before comparing it with the plain paths of the rows.
    sys.write("/proc/self/mountinfo", "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
                                      "40 22 8:17 / /mnt/game\\040disk rw,relatime shared:9 - ext4 /dev/sdb1 rw\n");
    QCOMPARE(QString::fromStdWString(NxSDKTools::volumeRootOf(path.toStdWString())), root);
    sys.remove("/proc/self/mountinfo");
    // Without the mount table the result must be empty, not a fallback to "/".
    QVERIFY(NxSDKTools::volumeRootOf(path.toStdWString()).empty());
}

QTEST_GUILESS_MAIN(TestBiosDisk)
#include "tst_biosdisk.moc"

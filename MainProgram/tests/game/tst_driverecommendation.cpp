// The install-path dialog's drive rules without a window: the recommendation over drive tables,
// the volumes offered from a fixture mount table, and the install base of each volume.
#include "Game/View/selectpath/driveinfo.h"
#include "Game/View/selectpath/installvolumes.h"

#include "PeerCheck.h"
#include "platform/ProgramNames.h"

#include "SysRootFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Lets QTest carry the drive list in a data column. It must stand at global scope, before
// addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(QList<DriveInfo>)

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// Bits to be joined with |. Hdd is zero, so it only marks the absence of Ssd for the reader: Ssd |
// System is 3, and an HDD with the launcher is 4.
enum Flag { Hdd = 0, Ssd = 1, System = 2, Launcher = 4 };

// The mount point doubles as the drive letter, which is what the recommendation test compares.
// Free space is given in GiB, so an unknown amount (-1 byte) can't be expressed here and has to be
// set afterwards.
DriveInfo drive(const QString &mountPoint, qint64 freeGiB, int flags)
{
    DriveInfo info;
    info.rootPath = mountPoint;
    info.driveLetter = mountPoint;
    info.bytesAvailable = freeGiB * kGiB;
    info.bytesTotal = 1000 * kGiB;
    info.isSsd = flags & Ssd;
    info.isSystemDrive = flags & System;
    info.isLauncherDrive = flags & Launcher;
    return info;
}

} // namespace

class TestDriveRecommendation : public QObject
{
    Q_OBJECT

private slots:
    void recommendation_data();
    void recommendation();
    void installPath_data();
    void installPath();
    void volumes();
    void installBase_data();
    void installBase();
    void gameClientNames();
};

// Each row isolates one rule by giving a drive that must lose some tempting advantage, mostly more
// free space. A drive has room when it offers at least the 50 GiB needed.
void TestDriveRecommendation::recommendation_data()
{
    QTest::addColumn<QList<DriveInfo>>("drives");
    QTest::addColumn<qint64>("required");
    QTest::addColumn<QString>("expected"); // the mount point, empty for none

    const qint64 need = 50 * kGiB;
    QTest::newRow("launcher SSD with room beats an SSD with more room")
        << QList<DriveInfo>{drive("/", 80, Ssd | System), drive("/data", 900, Ssd), drive("/opt/l", 60, Ssd | Launcher)}
        << need << "/opt/l";
    // The launcher drive has 10 of the 50 GiB and drops out. Of the two SSDs left, /data wins with
    // 60 over / with 900, because not holding the system outweighs free space.
    QTest::newRow("launcher short: the SSD not holding /")
        << QList<DriveInfo>{drive("/", 900, Ssd | System), drive("/opt/l", 10, Ssd | Launcher), drive("/data", 60, Ssd)}
        << need << "/data";
    QTest::newRow("launcher an HDD: the SSD not holding /")
        << QList<DriveInfo>{drive("/opt/l", 900, Hdd | Launcher), drive("/", 900, Ssd | System), drive("/games", 70, Ssd)}
        << need << "/games";
    // /srv comes first in the list, yet /data wins, so the tie is settled by comparing the names
    // and not by the order of the drives.
    QTest::newRow("two non-system SSDs, equal room: the smaller key")
        << QList<DriveInfo>{drive("/srv", 100, Ssd), drive("/data", 100, Ssd), drive("/", 100, Hdd | System)}
        << need << "/data";
    QTest::newRow("only HDDs have room: the launcher disk")
        << QList<DriveInfo>{drive("/big", 900, Hdd), drive("/opt/l", 60, Hdd | Launcher), drive("/", 10, Ssd | System)}
        << need << "/opt/l";
    // The launcher SSD is too small with 10 GiB and / is the system disk, so its 900 GiB don't
    // count. Between /a and /b the larger free space decides, 300 over 60.
    QTest::newRow("only HDDs have room, none the launcher's: the non-system one with most room")
        << QList<DriveInfo>{drive("/", 900, Hdd | System), drive("/a", 60, Hdd), drive("/b", 300, Hdd),
                            drive("/opt/l", 10, Ssd | Launcher)}
        << need << "/b";
    QTest::newRow("no room anywhere: the launcher SSD")
        << QList<DriveInfo>{drive("/data", 40, Ssd), drive("/opt/l", 5, Ssd | Launcher)} << need << "/opt/l";
    // Once nothing has room, the kind of disk outweighs free space, the launcher and the system
    // role: the SSD at / wins with 5 GiB over HDDs with 40 and 45.
    QTest::newRow("no room anywhere, launcher an HDD: SSDs first")
        << QList<DriveInfo>{drive("/opt/l", 40, Hdd | Launcher), drive("/", 5, Ssd | System), drive("/big", 45, Hdd)}
        << need << "/";
    // The lambda sets -1 by hand to mark the free space as unknown. That drive counts as fitting,
    // while / is known to have only 1 GiB.
    QTest::newRow("unknown free space counts as room")
        << QList<DriveInfo>{[] { DriveInfo d = drive("/data", 0, Ssd); d.bytesAvailable = -1; return d; }(),
                            drive("/", 1, Ssd | System)}
        << need << "/data";
    QTest::newRow("no drives") << QList<DriveInfo>{} << need << QString();
}

void TestDriveRecommendation::recommendation()
{
    QFETCH(QList<DriveInfo>, drives);
    QFETCH(qint64, required);
    QFETCH(QString, expected);
    const int index = recommendedDriveIndex(drives, required);
    // A negative index means no drive was chosen, so it is tested before at(), which needs a valid
    // position.
    QCOMPARE(index < 0 ? QString() : drives.at(index).driveLetter, expected);
}

// With the games folder an extra VeldmarkGamesGlobal level is inserted. The rows for "/" and for
// the trailing slash make sure that joining never doubles the separator.
void TestDriveRecommendation::installPath_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("gamesFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a volume root") << "/mnt/data" << true << "/mnt/data/VeldmarkGamesGlobal/Veldmark";
    QTest::newRow("the root volume") << "/" << true << "/VeldmarkGamesGlobal/Veldmark";
    QTest::newRow("beside the launcher") << "/opt/veldmark/" << false << "/opt/veldmark/Veldmark";
}

void TestDriveRecommendation::installPath()
{
    QFETCH(QString, base);
    QFETCH(bool, gamesFolder);
    QFETCH(QString, expected);
    QCOMPARE(installPathFrom(base, gamesFolder), expected);
}

// Of the eight mounts only / and /mnt/fast may remain, in table order. The network mounts, tmpfs,
// the removable stick and the read-only archive must each be left out.
void TestDriveRecommendation::volumes()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    SysRootFixture sys(root.path());
    // The device numbers must agree with the major:minor field of the mount table below: 8:1 there
    // is sda1 here, 254:0 is dm-0 and 8:16 is sdb.
    sys.addDisk(QStringLiteral("sda"), 8, 0, false);
    sys.addPartition(QStringLiteral("sda"), QStringLiteral("sda1"), 8, 1);
    sys.addPartition(QStringLiteral("sda"), QStringLiteral("sda2"), 8, 2);
    sys.addDisk(QStringLiteral("nvme0n1"), 259, 0, false);
    sys.addStackedVolume(QStringLiteral("dm-0"), 254, 0, {QStringLiteral("nvme0n1")});
    sys.addDisk(QStringLiteral("sdb"), 8, 16, true);
    // This flag is what sets the stick apart; its mount line is otherwise an ordinary writable
    // vfat volume.
    QVERIFY(sys.write(QStringLiteral("/sys/block/sdb/removable"), "1\n"));
    QVERIFY(sys.write(QStringLiteral("/sys/block/sda/removable"), "0\n"));
    QVERIFY(sys.write(QStringLiteral("/sys/block/nvme0n1/removable"), "0\n"));
    QVERIFY(sys.write(QStringLiteral("/proc/self/mountinfo"),
                      "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                      "22 21 254:0 / /mnt/fast rw,noatime shared:2 - btrfs /dev/mapper/x rw\n"
                      "23 21 0:50 / /mnt/nfs rw,relatime shared:3 - nfs4 srv:/export rw\n"
                      "24 21 0:51 / /mnt/cifs rw,relatime shared:4 - cifs //nas/share rw\n"
                      "25 21 0:52 / /mnt/ssh rw,relatime shared:5 - fuse.sshfs me@host:/ rw\n"
                      "26 21 0:53 / /tmp rw,nosuid shared:6 - tmpfs tmpfs rw\n"
                      "27 21 8:16 / /media/stick rw,relatime shared:7 - vfat /dev/sdb rw\n"
                      "28 21 8:2 / /mnt/archive ro,relatime shared:8 - ext4 /dev/sda2 ro\n"));
    QStringList mountPoints;
    for (const MountTable::Mount &mount : installvolumes::candidateMounts())
        mountPoints.append(mount.mountPoint);
    QCOMPARE(mountPoints, (QStringList{QStringLiteral("/"), QStringLiteral("/mnt/fast")}));
}

// Paths are relative because the temporary root is known only when the test runs; installBase
// joins them to it.
void TestDriveRecommendation::installBase_data()
{
    QTest::addColumn<QString>("mountPoint"); // below the test's root
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("launcher");
    QTest::addColumn<QString>("home");     // below the test's root, empty for none
    QTest::addColumn<QString>("expected"); // below the test's root, empty for not offered

    QTest::newRow("a writable mount point") << "data" << true << false << "" << "data";
    // The mount point itself can't take the game, but the home folder lies on the same volume, so
    // that becomes the base.
    QTest::newRow("an unwritable root holding the home folder") << "sys" << false << false << "sys/home/me"
                                                                << "sys/home/me";
    QTest::newRow("an unwritable mount point elsewhere") << "ro" << false << false << "" << "";
    // For the launcher's volume the base is the parent of the program folder: opt/veldmark/bin
    // leads to opt/veldmark.
    QTest::newRow("the launcher volume") << "opt" << false << true << "" << "opt/veldmark";
}

void TestDriveRecommendation::installBase()
{
    QFETCH(QString, mountPoint);
    QFETCH(bool, writable);
    QFETCH(bool, launcher);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    // Permission bits don't hold root back, so the rows that expect a refusal would fail under
    // that user.
    if (!writable && ::geteuid() == 0)
        QSKIP("root may create folders everywhere");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString volume = root.filePath(mountPoint);
    QVERIFY(QDir().mkpath(volume));
    const QString homeDir = home.isEmpty() ? QString() : root.filePath(home);
    if (!homeDir.isEmpty())
        QVERIFY(QDir().mkpath(homeDir));
    const QString programDir = root.filePath(QStringLiteral("opt/veldmark/bin"));
    QVERIFY(QDir().mkpath(programDir));
    // Write access goes only after the home folder has been made, since sys/home/me lies inside
    // this volume. The execute bit stays so that paths below can still be reached.
    if (!writable)
        QVERIFY(QFile::setPermissions(volume, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString base = installvolumes::installBaseFor(volume, launcher, programDir, homeDir);
    // Restored before the comparison, because a failed QCOMPARE leaves the function at once and
    // the temporary folder couldn't then be emptied.
    QFile::setPermissions(volume, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An empty expectation is compared as an empty string; joined to the root it would become a
    // path.
    QCOMPARE(base, expected.isEmpty() ? QString() : root.filePath(expected));
}

void TestDriveRecommendation::gameClientNames()
{
    // The client names of the binaries folder are the names the game channel admits.
    const QStringList names{QLatin1String(programs::kGameClientShipping), QLatin1String(programs::kGameClientTest),
                            QLatin1String(programs::kGameClient)};
    QStringList accepted;
    // A string_view need not end in a zero byte, so its length is passed along.
    for (std::string_view name : pipelink::PeerCheck::kAcceptedNames)
        accepted.append(QString::fromLatin1(name.data(), qsizetype(name.size())));
    // List equality covers order and length too, so adding, dropping or reordering a name on one
    // side alone fails here.
    QCOMPARE(names, accepted);
}

// Runs on QCoreApplication, so no display or platform plugin is needed.
QTEST_GUILESS_MAIN(TestDriveRecommendation)
#include "tst_driverecommendation.moc"

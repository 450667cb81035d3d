// The mount table read from fixture mountinfo files, and which folders the safe removal refuses.
#include "platform/MountTable.h"
#include "platform/SafeRemoval.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QtTest>

namespace {

// One fixture table under a private VELDMARK_SYSROOT.
const QByteArray kMountInfo =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "23 22 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
    "24 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=100k\n"
    "30 22 8:17 / /media/usb\\040stick rw,relatime shared:20 - vfat /dev/sdb1 rw\n"
    "31 22 254:1 /srv/games /data/games rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "32 22 254:1 /home/a\\134b /mnt/back\\134slash rw shared:1 master:3 - ext4 /dev/vda1 rw\n"
    "33 22 0:40 / /mnt/fuse rw - fuse.sshfs user@host:/remote\\040dir rw\n"
    "not a mount line\n";

// Points the code under test at a folder that stands in for the file system root while the object
// lives. The destructor unsets the variable; it doesn't bring back an earlier value.
class SysRootGuard
{
public:
    explicit SysRootGuard(const QString &root) { qputenv("VELDMARK_SYSROOT", root.toLocal8Bit()); }
    ~SysRootGuard() { qunsetenv("VELDMARK_SYSROOT"); }
};

} // namespace

class TestMountTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void parsesTheFixtureTable();
    void decodesEscapes_data();
    void decodesEscapes();
    void unreadableTableIsEmpty();
    void isDriveRoot_data();
    void isDriveRoot();
    void mountPointOf_data();
    void mountPointOf();
    void protectedFolders_data();
    void protectedFolders();
    void linkToASystemFolderIsProtected();

private:
    // Declared before m_root so that, if both are still set at destruction, the variable is
    // cleared before the folder's owner goes.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SysRootGuard> m_root;
};

// Runs before each data row, so a test may delete or change the fixture without affecting the
// next. The table is placed at proc/self/mountinfo below "sys", where a reader that puts
// VELDMARK_SYSROOT before /proc/self/mountinfo finds it.
void TestMountTable::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::writeFile(m_env->path("sys/proc/self/mountinfo"), kMountInfo));
    m_root = std::make_unique<SysRootGuard>(m_env->path("sys"));
}

// Reverse order of init: the variable stops naming the folder before the environment that holds it
// is destroyed.
void TestMountTable::cleanup()
{
    m_root.reset();
    m_env.reset();
}

void TestMountTable::parsesTheFixtureTable()
{
    const QList<MountTable::Mount> mounts = MountTable::read();
    // Eight lines go in and seven mounts come out: the last line is malformed and is skipped
    // without spoiling the rest.
    QCOMPARE(mounts.size(), 7);
    QCOMPARE(mounts.at(0).mountPoint, QStringLiteral("/"));
    // The third field, "254:1", is split at the colon into the device's major and minor numbers.
    QCOMPARE(mounts.at(0).major, 254u);
    QCOMPARE(mounts.at(0).minor, 1u);
    QCOMPARE(mounts.at(0).fsType, QStringLiteral("ext4"));
    QCOMPARE(mounts.at(0).source, QStringLiteral("/dev/vda1"));

    const MountTable::Mount &stick = mounts.at(3);
    // "\040" is octal for 32, the blank, which can't appear raw because blanks separate the
    // fields.
    QCOMPARE(stick.mountPoint, QStringLiteral("/media/usb stick"));
    QCOMPARE(stick.root, QStringLiteral("/"));
    QCOMPARE(stick.major, 8u);
    QCOMPARE(stick.minor, 17u);
    QCOMPARE(stick.fsType, QStringLiteral("vfat"));

    // A bind mount: the same device, a folder of it as the root.
    const MountTable::Mount &bind = mounts.at(4);
    QCOMPARE(bind.mountPoint, QStringLiteral("/data/games"));
    QCOMPARE(bind.root, QStringLiteral("/srv/games"));
    QCOMPARE(bind.major, 254u);

    // Two optional fields before the separator.
    QCOMPARE(mounts.at(5).mountPoint, QStringLiteral("/mnt/back\\slash"));
    // Escapes are decoded in the root field as well as in the mount point; "\134" is octal for 92,
    // the backslash.
    QCOMPARE(mounts.at(5).root, QStringLiteral("/home/a\\b"));
    QCOMPARE(mounts.at(5).fsType, QStringLiteral("ext4"));
    // This line has no optional field at all: the "-" directly follows the options. Type and
    // source must therefore be found by looking for the separator, not by a fixed position. The
    // source is decoded too.
    QCOMPARE(mounts.at(6).source, QStringLiteral("user@host:/remote dir"));
    QCOMPARE(mounts.at(6).fsType, QStringLiteral("fuse.sshfs"));
}

void TestMountTable::decodesEscapes_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("blank") << QByteArray("a\\040b") << QStringLiteral("a b");
    QTest::newRow("tab") << QByteArray("a\\011b") << QStringLiteral("a\tb");
    QTest::newRow("line feed") << QByteArray("a\\012b") << QStringLiteral("a\nb");
    QTest::newRow("backslash") << QByteArray("a\\134b") << QStringLiteral("a\\b");
    // 8 is no octal digit, so the backslash and what follows stay as plain text.
    QTest::newRow("not octal") << QByteArray("a\\089") << QStringLiteral("a\\089");
    // An escape needs three digits. With two left at the end of the field the text is kept, and
    // nothing may be read past the end.
    QTest::newRow("cut short") << QByteArray("a\\04") << QStringLiteral("a\\04");
    // Bytes that aren't escaped are taken as UTF-8: c3 a9 becomes one letter.
    QTest::newRow("utf-8") << QByteArray("/media/\xc3\xa9t\xc3\xa9") << QStringLiteral("/media/été");
}

void TestMountTable::decodesEscapes()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    QCOMPARE(MountTable::decodeField(field), decoded);
}

void TestMountTable::unreadableTableIsEmpty()
{
    QVERIFY(QFile::remove(m_env->path("sys/proc/self/mountinfo")));
    QVERIFY(MountTable::read().isEmpty());
    // Without a table there is no answer, not even "/", so a caller must be ready for an empty
    // mount point.
    QCOMPARE(MountTable::mountPointOf("/data/games/x"), QString());
    // "/" counts as a drive root even without a table, while "/sys", a mount point in the fixture,
    // no longer does.
    QVERIFY(MountTable::isDriveRoot("/"));
    QVERIFY(!MountTable::isDriveRoot("/sys"));
}

void TestMountTable::isDriveRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("driveRoot");
    QTest::newRow("root") << "/" << true;
    QTest::newRow("root written twice") << "//" << true;
    QTest::newRow("escaped blank") << "/media/usb stick" << true;
    QTest::newRow("trailing separator") << "/media/usb stick/" << true;
    QTest::newRow("inside a mount") << "/media/usb stick/photos" << false;
    QTest::newRow("bind mount") << "/data/games" << true;
    // Only the place where a bind mount appears is a drive root; the folder it shows, listed as
    // its root field, is an ordinary one.
    QTest::newRow("bind mount's source") << "/srv/games" << false;
    QTest::newRow("above a mount") << "/media" << false;
    // The path is cleaned before the lookup: the dot steps reduce it to "/data/games".
    QTest::newRow("dot steps") << "/data/./games/../games" << true;
}

void TestMountTable::isDriveRoot()
{
    QFETCH(QString, path);
    QFETCH(bool, driveRoot);
    QCOMPARE(MountTable::isDriveRoot(path), driveRoot);
}

// The deepest mount that contains the path wins: "/media/usb stick/a/b" lies below both "/" and
// the stick, and the stick is the answer.
void TestMountTable::mountPointOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mountPoint");
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("plain folder") << "/home/someone/games" << "/";
    QTest::newRow("inside the stick") << "/media/usb stick/a/b" << "/media/usb stick";
    // "/media/usb stick" is a textual prefix of this path but not a folder above it. The match has
    // to end at a separator, so the answer falls back to "/".
    QTest::newRow("a name that only begins alike") << "/media/usb sticker" << "/";
    QTest::newRow("bind mount") << "/data/games/VeldmarkClient" << "/data/games";
}

void TestMountTable::mountPointOf()
{
    QFETCH(QString, path);
    QFETCH(QString, mountPoint);
    QCOMPARE(MountTable::mountPointOf(path), mountPoint);
}

void TestMountTable::protectedFolders_data()
{
    QTest::addColumn<QString>("path"); // "~" stands for the test's home folder, "@" for its root
    QTest::addColumn<bool>("refused");
    QTest::newRow("file system root") << "/" << true;
    QTest::newRow("a fixture mount point") << "/media/usb stick" << true;
    QTest::newRow("a bind mount") << "/data/games" << true;
    // Protection covers the mount point itself, not what lies inside it.
    QTest::newRow("inside a mount") << "/media/usb stick/old" << false;
    QTest::newRow("home") << "~" << true;
    QTest::newRow("home with a trailing separator") << "~/" << true;
    QTest::newRow("data home") << "@/data" << true;
    QTest::newRow("config home") << "@/config" << true;
    QTest::newRow("cache home") << "@/cache" << true;
    QTest::newRow("runtime folder") << "@/xdg-runtime" << true;
    QTest::newRow("state home default") << "~/.local/state" << true;
    // The test root contains the home folder, so removing it would take the home folder along;
    // folders above a protected one are refused as well.
    QTest::newRow("above the home folder") << "@" << true;
    QTest::newRow("system data folder") << "/usr/share" << true;
    QTest::newRow("system config folder") << "/etc/xdg" << true;
    // The rows expect a refusal whether or not the machine has the folder, as with /libx32, so the
    // check can't depend on its existence.
    const QStringList system = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib64", "/libx32", "/opt",
                                "/proc", "/root", "/run", "/sbin", "/srv", "/sys", "/tmp", "/usr", "/var"};
    for (const QString &folder : system)
        QTest::newRow(qPrintable("system " + folder)) << folder << true;
    // Being below a listed folder isn't enough for a refusal, or nothing under /var or the data
    // home could be removed.
    QTest::newRow("inside a system folder") << "/var/cache/veldmark-test" << false;
    QTest::newRow("inside the data home") << "@/data/VeldmarkLauncherGlobal" << false;
    QTest::newRow("inside home") << "~/Games/Veldmark" << false;
    QTest::newRow("ordinary folder") << "@/work/tree" << false;
}

void TestMountTable::protectedFolders()
{
    QFETCH(QString, path);
    QFETCH(bool, refused);
    // The marks are expanded here and not in the data function, because that runs before init,
    // when m_env holds no environment. mid(1) keeps the rest: "~/Games/Veldmark" becomes the home
    // folder followed by "/Games/Veldmark".
    if (path.startsWith('~'))
        path = QDir::homePath() + path.mid(1);
    else if (path.startsWith('@'))
        path = m_env->root() + path.mid(1);
    QCOMPARE(SafeRemoval::isProtectedFolder(path), refused);
}

void TestMountTable::linkToASystemFolderIsProtected()
{
    // /bin is often itself a link to /usr/bin; a link of ours leads there too.
    const QString link = m_env->path("to-etc");
    QVERIFY(QFile::link("/etc", link));
    // By its own name the link is an ordinary path in the test folder; only following it to /etc
    // gives a reason to refuse.
    QVERIFY(SafeRemoval::isProtectedFolder(link));
    QVERIFY(SafeRemoval::isProtectedFolder("/bin"));
}

QTEST_GUILESS_MAIN(TestMountTable)
#include "tst_mounttable.moc"

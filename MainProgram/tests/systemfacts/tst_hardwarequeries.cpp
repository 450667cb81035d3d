// The machine's facts against fixture trees under VELDMARK_SYSROOT: BIOS, machine kind, system
// UUID, memory, serial numbers and the texts built from them, the runtime check, the local log
// cipher and the build's environment.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "LauncherConstants.h"
#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "log/LocalLoggerWorker.h"
#include "platform/RegistryStore.h"

#include "MessageLog.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

using Firmware = SysRootFixture::Firmware;

// Both sides of the runtime test use this path: runtimeCheck writes its values here and expects
// the same text in the logged path line. If it differed from the key the check opens, the row
// without a key could still pass on its result and only the path comparison would fail.
const QString kRuntimeKey = QStringLiteral("SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64");

// Converts the wide strings of the queries to QString, so that both sides of a QCOMPARE have one
// type and a failure prints them readably.
QString text(const std::wstring &value)
{
    return QString::fromStdWString(value);
}

// openssl's own AES-128-CTR over data with the key and IV in hex.
QByteArray opensslCtr(const QByteArray &data, const QByteArray &keyHex, const QByteArray &ivHex)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-aes-128-ctr"), QStringLiteral("-K"),
                                              QString::fromLatin1(keyHex), QStringLiteral("-iv"), QString::fromLatin1(ivHex)});
    // An empty result stands for a program that could not be started. The caller notices it
    // because it compares the output size with the input size before the bytes.
    if (!openssl.waitForStarted())
        return QByteArray();
    openssl.write(data);
    // openssl encrypts until its input ends. Without closing the channel it would go on reading,
    // and the wait below, which has no time limit, would not return.
    openssl.closeWriteChannel();
    openssl.waitForFinished(-1);
    return openssl.readAllStandardOutput();
}

} // namespace

// Runs the queries against one fixture machine that initTestCase builds and the slots then alter
// in place. Qt Test runs the slots in declaration order, which matters for answers kept for the
// whole process: their first call has to see the machine of initTestCase, not one left by a later
// slot. The tests therefore pair a cached answer with its uncached reader where both exist, as
// with the BIOS record and the board serial. Slots that need a tree without the shared files build
// a local one, and the slots after them count on the shared tree being in force again.
class TestHardwareQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cachedBiosRecordAndJson();
    void biosInfo_data();
    void biosInfo();
    void unreadableDmiFolder();
    void machineType_data();
    void machineType();
    void systemUuid_data();
    void systemUuid();
    void memory_data();
    void memory();
    void unreadableMemory();
    void diskDriveSerial_data();
    void diskDriveSerial();
    void baseboardSerial();
    void ticketSourceStaysTheSame();
    void machineHashMatchesPython();
    void versionAtLeast_data();
    void versionAtLeast();
    void versionDigits_data();
    void versionDigits();
    void runtimeCheck_data();
    void runtimeCheck();
    void ctrTwiceGivesTheDataBack_data();
    void ctrTwiceGivesTheDataBack();
    void ctrMatchesOpenssl();
    void ctrDecryptsALocalLogRecord();
    void environmentName();
    void comAndLogFolder();

private:
    // Owns the folder in which the tree of m_sys lies, so it is created before m_sys and released
    // after it.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SysRootFixture> m_sys;
};

void TestHardwareQueries::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_sys = std::make_unique<SysRootFixture>(m_env->path("sys"));
    // The machine the once-per-process answers see at their first call.
    m_sys->setBios("Fixture Firmware Inc.", "F.20", "01/05/2021");
    // The mode text is part of the cached record too, so the firmware kind has to be set before
    // any slot asks for it.
    m_sys->setFirmware(Firmware::Uefi);
    m_sys->setDmi("board_serial", "BOARD-0042");
    // The numbers are the block device's major and minor, the same pair that names a udev record
    // such as b8:0.
    m_sys->addDisk("nvme0n1", 259, 0, false);
    // The blanks and the line feed are deliberate: ticketSourceStaysTheSame and
    // machineHashMatchesPython expect the serial without them.
    m_sys->write("/sys/block/nvme0n1/device/serial", "  S4EVNF0M123456  \n");
}

void TestHardwareQueries::cleanupTestCase()
{
    // The tree goes first, while the folder around it still exists.
    m_sys.reset();
    m_env.reset();
}

// Has to run before biosInfo, whose rows rewrite the BIOS files. If the first call to the cached
// record came after them, it would hold the values of the last row instead of F.20.
void TestHardwareQueries::cachedBiosRecordAndJson()
{
    // The comparison is on the exact text, so key order and the absence of blanks count as well.
    // The date is read as month, day, year and loses its leading zeros: 01/05/2021 becomes
    // 2021/1/5.
    QCOMPARE(NxSDKTools::biosInfoJson(),
             QStringLiteral("{\"bios_date\":\"2021/1/5\",\"bios_mode\":\"UEFI\",\"bios_version\":\"F.20\"}"));
    // Read once: a later change of the machine does not reach the cached record.
    m_sys->setBios("Other", "G.1", "12/31/1999");
    const NxSDKTools::BiosInfo cached = NxSDKTools::cachedBiosInfo();
    QCOMPARE(text(cached.manufacturer), QStringLiteral("Fixture Firmware Inc."));
    QCOMPARE(text(cached.version), QStringLiteral("F.20"));
    // The SMBIOS version is expected to repeat the BIOS version, as the fixture supplies only one
    // version text.
    QCOMPARE(text(cached.smbiosVersion), QStringLiteral("F.20"));
    QCOMPARE(text(cached.releaseDate), QStringLiteral("2021/1/5"));
    QCOMPARE(text(cached.mode), QStringLiteral("UEFI"));
}

void TestHardwareQueries::biosInfo_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("date");
    // The enum travels as an int, which Qt's meta-type system knows without registration; biosInfo
    // casts it back.
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QString>("expectedDate");
    QTest::addColumn<QString>("expectedMode");
    // Qt Test stores a bare literal as a QString, so values for the QByteArray columns must be
    // spelled out with their type or the row would not match its column.
    QTest::newRow("uefi") << QByteArray("American Megatrends") << QByteArray("1.40") << QByteArray("01/05/2021")
                          << int(Firmware::Uefi) << "2021/1/5" << "UEFI";
    // Day and month differ here, which shows the order: 04/01/2014 has to give April 1st as
    // 2014/4/1.
    QTest::newRow("legacy") << QByteArray("SeaBIOS") << QByteArray("1.16.2-debian-1.16.2-1")
                            << QByteArray("04/01/2014") << int(Firmware::Legacy) << "2014/4/1" << "Legacy BIOS";
    QTest::newRow("no firmware folder") << QByteArray("Vendor") << QByteArray("V1") << QByteArray("12/31/1999")
                                        << int(Firmware::None) << "1999/12/31" << "Unknown";
    // A date that is not month/day/year with slashes is passed on unchanged instead of being
    // dropped or failing the query.
    QTest::newRow("date of another shape") << QByteArray("Vendor") << QByteArray("V1") << QByteArray("2021-01-05")
                                           << int(Firmware::Uefi) << "2021-01-05" << "UEFI";
    // Files that exist but hold nothing are still a success with empty texts. Only a folder that
    // cannot be read makes the query fail, as unreadableDmiFolder shows.
    QTest::newRow("empty files") << QByteArray() << QByteArray() << QByteArray() << int(Firmware::Legacy) << ""
                                 << "Legacy BIOS";
}

void TestHardwareQueries::biosInfo()
{
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, date);
    QFETCH(int, firmware);
    QFETCH(QString, expectedDate);
    QFETCH(QString, expectedMode);
    m_sys->setBios(vendor, version, date);
    m_sys->setFirmware(Firmware(firmware));
    NxSDKTools::BiosInfo info;
    // This call reads the tree anew, unlike cachedBiosInfo, so each row sees the files it has just
    // written.
    QVERIFY(NxSDKTools::GetBiosInfo(info));
    QCOMPARE(text(info.manufacturer), QString::fromUtf8(vendor));
    QCOMPARE(text(info.version), QString::fromUtf8(version));
    QCOMPARE(text(info.smbiosVersion), QString::fromUtf8(version));
    QCOMPARE(text(info.releaseDate), expectedDate);
    QCOMPARE(text(info.mode), expectedMode);
}

void TestHardwareQueries::unreadableDmiFolder()
{
    TestEnvironment env;
    // Nothing is added to this tree, so it has no DMI folder. It shadows the shared machine only
    // until the end of the slot.
    SysRootFixture empty(env.path("sys"));
    NxSDKTools::BiosInfo info;
    // A marker for the failure path: a failed query must leave the caller's record as it was, so
    // this text has to survive and the mode has to stay empty.
    info.manufacturer = L"kept";
    MessageLog log;
    QVERIFY(!NxSDKTools::GetBiosInfo(info));
    QCOMPARE(text(info.manufacturer), QStringLiteral("kept"));
    QVERIFY(info.mode.empty());
    // Comparing the whole list also proves that the failure is reported once. The leading W is the
    // warning level in the recorded line.
    QCOMPARE(log.lines("GetBiosInfo"), QStringList{"W GetBiosInfo /sys/class/dmi/id failed"});
}

void TestHardwareQueries::machineType_data()
{
    // The dash is a mark for the test itself and never reaches the file, which keeps a missing
    // file apart from one with unusable content.
    QTest::addColumn<QByteArray>("chassis"); // "-": no file
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("pcSystemType");
    // Three answers come from one chassis number: the enum, an English word and a Chinese word.
    // Numbers 3, 7 and 13 all count as a desktop, so the all-in-one has no kind of its own.
    QTest::newRow("desktop 3") << QByteArray("3") << int(NxSDKTools::MachineType::Desktop) << "Desktop" << "台式机";
    QTest::newRow("tower 7") << QByteArray("7") << int(NxSDKTools::MachineType::Desktop) << "Desktop" << "台式机";
    QTest::newRow("all in one 13") << QByteArray("13") << int(NxSDKTools::MachineType::Desktop) << "Desktop" << "台式机";
    QTest::newRow("laptop 9") << QByteArray("9") << int(NxSDKTools::MachineType::Laptop) << "Laptop" << "笔记本";
    QTest::newRow("notebook 10") << QByteArray("10") << int(NxSDKTools::MachineType::Laptop) << "Laptop" << "笔记本";
    QTest::newRow("convertible 31") << QByteArray("31") << int(NxSDKTools::MachineType::Laptop) << "Laptop" << "笔记本";
    // Well-formed numbers outside both groups give the same answer as a missing or unparsable
    // file, so callers cannot tell these cases apart.
    QTest::newRow("other 1") << QByteArray("1") << int(NxSDKTools::MachineType::Undetermined) << "Unknown" << "未知";
    QTest::newRow("rack 23") << QByteArray("23") << int(NxSDKTools::MachineType::Undetermined) << "Unknown" << "未知";
    QTest::newRow("missing") << QByteArray("-") << int(NxSDKTools::MachineType::Undetermined) << "Unknown" << "未知";
    QTest::newRow("not a number") << QByteArray("x") << int(NxSDKTools::MachineType::Undetermined) << "Unknown"
                                  << "未知";
}

void TestHardwareQueries::machineType()
{
    QFETCH(QByteArray, chassis);
    QFETCH(int, type);
    QFETCH(QString, words);
    QFETCH(QString, pcSystemType);
    // The tree is shared by all rows, so the file has to be removed here; otherwise the missing
    // row would still read the number 23 of the row before it.
    if (chassis == "-")
        m_sys->remove("/sys/class/dmi/id/chassis_type");
    else
        m_sys->setDmi("chassis_type", chassis);
    QCOMPARE(int(NxSDKTools::GetMachineType()), type);
    QCOMPARE(NxSDKTools::machineTypeText(), words);
    QCOMPARE(NxSDKTools::queryPcSystemTypeText(), pcSystemType);
}

void TestHardwareQueries::systemUuid_data()
{
    QTest::addColumn<QByteArray>("productUuid"); // empty: not readable
    QTest::addColumn<QByteArray>("machineId");   // empty: none
    QTest::addColumn<QString>("uuid");
    // Both sources are present, which proves that the product UUID wins over the machine id.
    QTest::newRow("product uuid") << QByteArray("4c4c4544-0038-3010-8052-b4c04f4e4d32")
                                  << QByteArray("0123456789abcdef0123456789ABCDEF")
                                  << "4c4c4544-0038-3010-8052-b4c04f4e4d32";
    // The machine id has 32 hex digits without hyphens. It is cut into groups of 8, 4, 4, 4 and 12
    // and put in lower case, so the final ABCDEF comes out as abcdef.
    QTest::newRow("machine id instead") << QByteArray() << QByteArray("0123456789abcdef0123456789ABCDEF")
                                        << "01234567-89ab-cdef-0123-456789abcdef";
    QTest::newRow("neither") << QByteArray() << QByteArray() << "";
}

void TestHardwareQueries::systemUuid()
{
    QFETCH(QByteArray, productUuid);
    QFETCH(QByteArray, machineId);
    QFETCH(QString, uuid);
    // Both sources are cleared before each row, because the tree keeps what the previous row wrote
    // and a leftover product UUID would hide the fallback.
    m_sys->remove("/sys/class/dmi/id/product_uuid");
    m_sys->remove("/etc/machine-id");
    if (!productUuid.isEmpty())
        m_sys->setDmi("product_uuid", productUuid);
    // The added line feed must not show up in the result, so the reader has to strip it.
    if (!machineId.isEmpty())
        m_sys->write("/etc/machine-id", machineId + '\n');
    QCOMPARE(text(NxSDKTools::GetSystemUUID()), uuid);
}

// The two texts round differently. The display text rounds up, in whole MiB up to 1024 and in
// whole GiB above that: 16 GiB less 300 MiB is 16084 MiB, about 15.7 GiB, shown as 16G. The other
// text is always in MiB and drops the fraction. One KiB above 1024 MiB therefore gives 2G in one
// and 1024M in the other.
void TestHardwareQueries::memory_data()
{
    QTest::addColumn<qint64>("totalKiB");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("mebibytes");
    // 16 GiB less what the firmware and the kernel keep for themselves.
    QTest::newRow("16 GiB less reserved") << qint64(16 * 1024 * 1024 - 300 * 1024) << "16G" << "16084M";
    QTest::newRow("1000 MiB") << qint64(1000 * 1024) << "1000M" << "1000M";
    // The limit itself still belongs to the MiB form; only a larger total switches to GiB.
    QTest::newRow("exactly 1024 MiB") << qint64(1024 * 1024) << "1024M" << "1024M";
    QTest::newRow("just above 1024 MiB") << qint64(1024 * 1024 + 1) << "2G" << "1024M";
    QTest::newRow("a part of a MiB") << qint64(1000 * 1024 + 1) << "1001M" << "1000M";
}

void TestHardwareQueries::memory()
{
    QFETCH(qint64, totalKiB);
    QFETCH(QString, display);
    QFETCH(QString, mebibytes);
    // All four figures are in KiB. The last two are a limit of 20 GiB and 3 GiB taken from it, so
    // the available page file below is their difference, 17 GiB.
    m_sys->setMemInfo(totalKiB, totalKiB / 2, 20 * 1024 * 1024, 3 * 1024 * 1024);
    const NxSDKTools::SystemMemory memory = NxSDKTools::GetSystemMemoryInfo();
    // The record is in bytes while the fixture is in KiB, hence the factor of 1024.
    QCOMPARE(memory.totalPhysical, quint64(totalKiB) * 1024);
    QCOMPARE(memory.availablePhysical, quint64(totalKiB / 2) * 1024);
    // The cast stands on the first factor so that the whole product is computed in 64 bits; 20 GiB
    // in bytes does not fit an int.
    QCOMPARE(memory.totalPageFile, quint64(20) * 1024 * 1024 * 1024);
    QCOMPARE(memory.availablePageFile, quint64(17) * 1024 * 1024 * 1024);
    // No exact figure is expected for the virtual fields, only that a total exists and that the
    // available part does not exceed it.
    QVERIFY(memory.totalVirtual > 0);
    QVERIFY(memory.availableVirtual <= memory.totalVirtual);
    QCOMPARE(NxSDKTools::totalMemoryText(), display);
    QCOMPARE(NxSDKTools::totalMemoryMBText(), mebibytes);
}

// A failed read must give a record of zeros, including the virtual fields that are positive after
// a good read. The text built on it then says 0M instead of failing.
void TestHardwareQueries::unreadableMemory()
{
    m_sys->remove("/proc/meminfo");
    MessageLog log;
    const NxSDKTools::SystemMemory memory = NxSDKTools::GetSystemMemoryInfo();
    QCOMPARE(memory.totalPhysical, quint64(0));
    QCOMPARE(memory.availablePageFile, quint64(0));
    QCOMPARE(memory.totalVirtual, quint64(0));
    // Error code 2 is ENOENT, the result of opening the file removed above.
    QCOMPARE(log.lines("Failed to get memory status."), QStringList{"W Failed to get memory status. Error code: 2"});
    QCOMPARE(NxSDKTools::totalMemoryMBText(), QStringLiteral("0M"));
}

void TestHardwareQueries::diskDriveSerial_data()
{
    QTest::addColumn<bool>("sysfsSerial");
    QTest::addColumn<bool>("udevSerial");
    QTest::addColumn<QString>("serial");
    // With both sources present the device's own file is preferred, and udev's record is used only
    // when that file is missing.
    QTest::newRow("from the device") << true << true << "WD-WCC4N1234567";
    QTest::newRow("from udev") << false << true << "UDEV-SERIAL-9";
    QTest::newRow("none") << false << false << "";
}

void TestHardwareQueries::diskDriveSerial()
{
    QFETCH(bool, sysfsSerial);
    QFETCH(bool, udevSerial);
    QFETCH(QString, serial);
    // A tree of its own is needed because the shared machine holds nvme0n1, whose serial would get
    // in the way of the disks set up here.
    TestEnvironment env;
    SysRootFixture sys(env.path("sys"));
    // Virtual devices sort first and are passed over.
    sys.addDisk("dm-0", 254, 0, false);
    sys.addDisk("loop0", 7, 0, false);
    sys.addDisk("md0", 9, 0, false);
    sys.addDisk("ram0", 1, 0, false);
    sys.addDisk("sda", 8, 0, true);
    sys.addDisk("sdb", 8, 16, true);
    sys.addDisk("sr0", 11, 0, false);
    sys.addDisk("zram0", 252, 0, false);
    // The virtual devices get serials as well, so that choosing one of them would show up as LOOP
    // or MAPPER instead of passing unnoticed.
    sys.write("/sys/block/loop0/device/serial", "LOOP\n");
    sys.write("/sys/block/dm-0/device/serial", "MAPPER\n");
    // The second disk has a serial in every row. The row expecting an empty text thus proves that
    // the search stays with the first real disk, sda, and does not move on to sdb.
    sys.write("/sys/block/sdb/device/serial", "SECOND\n");
    if (sysfsSerial)
        sys.write("/sys/block/sda/device/serial", "WD-WCC4N1234567\n");
    // The udev record is named after the device numbers, b for block and then 8:0 for sda. It also
    // holds the long ID_SERIAL with the model in front, and only the value of ID_SERIAL_SHORT may
    // be returned.
    if (udevSerial)
        sys.write("/run/udev/data/b8:0", "S:disk/by-id/x\nE:ID_SERIAL=Model_UDEV-SERIAL-9\nE:ID_SERIAL_SHORT=UDEV-SERIAL-9\n");
    sys.write("/run/udev/data/b8:16", "E:ID_SERIAL_SHORT=SECOND-UDEV\n");
    QCOMPARE(NxSDKTools::readDiskDriveSerial(), serial);
}

// Sets the direct reader against the cached one: once the file is gone the reader returns an empty
// text while the cached answer keeps BOARD-0042.
void TestHardwareQueries::baseboardSerial()
{
    QCOMPARE(NxSDKTools::readBaseboardSerial(), QStringLiteral("BOARD-0042"));
    QCOMPARE(NxSDKTools::baseboardSerial(), QStringLiteral("BOARD-0042"));
    m_sys->remove("/sys/class/dmi/id/board_serial");
    QCOMPARE(NxSDKTools::readBaseboardSerial(), QString());
    QCOMPARE(NxSDKTools::baseboardSerial(), QStringLiteral("BOARD-0042"));
    // Put back because the slots that follow expect this serial in the ticket source and the
    // machine hash.
    m_sys->setDmi("board_serial", "BOARD-0042");
}

// The ticket source is built once and then repeated, although one of its parts is a time. It joins
// five parts with a bar: board serial, disk serial, MAC address, build time and a part of a
// setting.
void TestHardwareQueries::ticketSourceStaysTheSame()
{
    const QString first = NxSDKTools::gameTicketSource();
    // The time has milliseconds, so after this pause a text built anew would differ from the
    // first.
    QThread::msleep(20);
    QCOMPARE(NxSDKTools::gameTicketSource(), first);
    const QStringList parts = first.split('|');
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts.at(0), QStringLiteral("BOARD-0042"));
    QCOMPARE(parts.at(1), QStringLiteral("S4EVNF0M123456"));
    // The address belongs to the real machine and not to the fixture, so it is compared with the
    // function that supplies it.
    QCOMPARE(parts.at(2), CommonSDKTools::getMacAddress());
    QVERIFY2(QDateTime::fromString(parts.at(3), "yyyy-MM-dd hh:mm:ss.zzz").isValid(), qPrintable(parts.at(3)));
    // The setting is a list with commas, and only the text before the first comma enters the
    // ticket source.
    QCOMPARE(parts.at(4), QString::fromStdString(groundkit::settings::aesOpenApi()).section(',', 0, 0));
    QCOMPARE(parts.at(4).size(), 32);
    // A fresh build carries the time of its own call.
    QVERIFY(NxSDKTools::buildGameTicketSource() != first);
}

// The hash covers the first three parts of the ticket source and leaves out the time, so it stays
// the same between runs on one machine. Python computes the expected value independently: SHA-256
// over the parts joined with bars, in upper-case hex.
void TestHardwareQueries::machineHashMatchesPython()
{
    const QByteArray expected = TestEnvironment::runPython(
        "import hashlib, sys\nprint(hashlib.sha256('|'.join(sys.argv[1:]).encode()).hexdigest().upper())",
        {"BOARD-0042", "S4EVNF0M123456", CommonSDKTools::getMacAddress()});
    // SHA-256 gives 32 bytes, hence 64 hex digits. The check stops the test early if Python failed
    // or its line feed is still attached.
    QCOMPARE(expected.size(), 64);
    QCOMPARE(NxSDKTools::machineHash(), QString::fromLatin1(expected));
}

// Versions are compared part by part as numbers, from the left. A missing or non-numeric part
// counts as 0, and letters or blanks in front are ignored.
void TestHardwareQueries::versionAtLeast_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("required");
    QTest::addColumn<bool>("atLeast");
    // The last parts are 00 and 0, equal as numbers though not as texts.
    QTest::newRow("a missing part counts as 0") << "14.38.33130.00" << "14.38.33130.0" << true;
    QTest::newRow("older") << "14.36" << "14.38.33130.0" << false;
    QTest::newRow("leading letter dropped") << "v14.40" << "14.38" << true;
    QTest::newRow("equal") << "14.38.33130.0" << "14.38.33130.0" << true;
    QTest::newRow("shorter but equal") << "14.38" << "14.38.0.0" << true;
    // 9 is less than 38, while a comparison of texts would put 14.9 first.
    QTest::newRow("numbers, not texts") << "14.9" << "14.38" << false;
    QTest::newRow("newer build") << "14.38.33135.0" << "14.38.33130.0" << true;
    // An empty version behaves like all zeros, so it is below any real requirement but meets an
    // empty one.
    QTest::newRow("empty version") << "" << "14.38.33130.0" << false;
    QTest::newRow("empty requirement") << "14.38" << "" << true;
    QTest::newRow("both empty") << "" << "" << true;
    // The x is read as 0, which makes both sides 14.0.1.
    QTest::newRow("non-numeric part") << "14.x.1" << "14.0.1" << true;
    QTest::newRow("blanks around") << "  14.40  " << "14.38" << true;
}

void TestHardwareQueries::versionAtLeast()
{
    QFETCH(QString, version);
    QFETCH(QString, required);
    QFETCH(bool, atLeast);
    QCOMPARE(NxSDKTools::isVersionAtLeast(version, required), atLeast);
}

// Everything before the first digit is dropped and blanks at the end are trimmed, but the rest
// stays as written: the trailing 00 is not shortened and the word beta is kept. Without a digit
// nothing remains.
void TestHardwareQueries::versionDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("plain") << "14.38" << "14.38";
    QTest::newRow("letter") << "v14.40.33810.00" << "14.40.33810.00";
    QTest::newRow("words and blanks") << "  Version 2.1 beta " << "2.1 beta";
    QTest::newRow("no digit") << "none" << "";
    QTest::newRow("empty") << "" << "";
}

void TestHardwareQueries::versionDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(NxSDKTools::versionDigitsText(text), digits);
}

void TestHardwareQueries::runtimeCheck_data()
{
    QTest::addColumn<bool>("keyExists");
    QTest::addColumn<QVariant>("installed"); // invalid: not written
    QTest::addColumn<QVariant>("version");   // invalid: not written
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("logLine");
    // A missing key counts as fulfilled, since such a platform has no runtime to install. Once the
    // key exists, the values in it decide.
    QTest::newRow("no key on this platform") << false << QVariant() << QVariant() << true << "D [VCRuntime] key not found";
    QTest::newRow("new enough") << true << QVariant(1) << QVariant("v14.40.33810.00") << true
                                << "D [VCRuntime] Installed Version: v14.40.33810.00";
    QTest::newRow("exactly the minimum") << true << QVariant(1) << QVariant("14.38.33130.0") << true
                                         << "D [VCRuntime] Installed Version: 14.38.33130.0";
    QTest::newRow("too old") << true << QVariant(1) << QVariant("v14.36.32532.00") << false
                             << "D [VCRuntime] Installed Version: v14.36.32532.00";
    QTest::newRow("not installed") << true << QVariant(0) << QVariant("v14.40.33810.00") << false
                                   << "D [VCRuntime] Installed != 1";
    // A missing value and a value of 0 give the same result and the same log line.
    QTest::newRow("installed missing") << true << QVariant() << QVariant("v14.40.33810.00") << false
                                       << "D [VCRuntime] Installed != 1";
    QTest::newRow("version missing") << true << QVariant(1) << QVariant() << false
                                     << "D [VCRuntime] Version read failed";
    // A version text of 64 characters is treated as a failed read, so it is never compared with
    // the minimum.
    QTest::newRow("version too long") << true << QVariant(1) << QVariant(QString(64, '1')) << false
                                      << "D [VCRuntime] Version read failed";
}

void TestHardwareQueries::runtimeCheck()
{
    QFETCH(bool, keyExists);
    QFETCH(QVariant, installed);
    QFETCH(QVariant, version);
    QFETCH(bool, ok);
    QFETCH(QString, logLine);
    // The rows share one key, so it is removed first; otherwise a row that leaves out a value
    // would find the one written by the row before.
    RegistryStore::removeKey(RegistryHive::LocalMachine, kRuntimeKey);
    // An unrelated value brings the key into being, which lets a row have the key without
    // Installed or Version.
    if (keyExists)
        QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, kRuntimeKey, "Bld", 33810));
    if (installed.isValid())
        QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, kRuntimeKey, "Installed", installed));
    if (version.isValid())
        QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, kRuntimeKey, "Version", version));
    MessageLog log;
    QCOMPARE(NxSDKTools::IsVCRuntimeInstalled(), ok);
    const QStringList lines = log.lines("[VCRuntime]");
    // The first line names the key and the last one gives the outcome; lines between them are not
    // checked.
    QCOMPARE(lines.first(), QStringLiteral("D [VCRuntime] path: ") + kRuntimeKey);
    QCOMPARE(lines.last(), logLine);
}

// The sizes lie around the 16-byte AES block: nothing, less than a block, exactly one, one and a
// part, and 100000 bytes for 6250 blocks.
void TestHardwareQueries::ctrTwiceGivesTheDataBack_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("one block") << QByteArray("0123456789abcdef");
    QTest::newRow("odd length") << QByteArray("a line of a local log file\n");
    // The literal macro keeps the full length. A QByteArray made from a plain C string would end
    // at the zero byte in front and be empty.
    QTest::newRow("binary") << QByteArrayLiteral("\x00\xff\x10\x80 zero and high bytes");
    QTest::newRow("long") << QByteArray(100000, 'q');
}

// CTR combines the data with a key stream by XOR, so the same call encrypts and decrypts, and
// without padding the size does not change.
void TestHardwareQueries::ctrTwiceGivesTheDataBack()
{
    QFETCH(QByteArray, data);
    const QByteArray once = NxSDKTools::aesCtrTransform(data);
    QCOMPARE(once.size(), data.size());
    // Short data is left out because a key stream byte may be zero, which leaves its data byte
    // unchanged; empty data is equal in any case.
    if (data.size() > 4)
        QVERIFY(once != data);
    QCOMPARE(NxSDKTools::aesCtrTransform(once), data);
}

void TestHardwareQueries::ctrMatchesOpenssl()
{
    // Longer than 16 bytes, so the way the counter advances from block to block is compared as
    // well as its start.
    const QByteArray data = "the local log cipher against openssl's own, over more than one block";
    const QByteArray expected = opensslCtr(data, QByteArray::fromStdString(groundkit::settings::local_log_key()),
                                           QByteArray::fromStdString(groundkit::settings::local_log_iv()));
    // Catches an openssl that did not start or gave no output before the contents are compared.
    QCOMPARE(expected.size(), data.size());
    QCOMPARE(NxSDKTools::aesCtrTransform(data).toHex(), expected.toHex());
}

// Ties the cipher to the real log format: the worker writes one line of Base64 per record, and the
// transform has to turn that line back into the message.
void TestHardwareQueries::ctrDecryptsALocalLogRecord()
{
    const QString folder = m_env->path("logs");
    {
        LocalLoggerWorker worker(folder, LoggerSplitType::SplitSingleFile, "MainApp", true);
        worker.enqueueMessage("a record the logger wrote");
        // The worker writes in the background, so the file may only be read after this wait, here
        // at most 30 seconds.
        QVERIFY(worker.waitUntilWritten(30000));
        worker.stop();
    }
    // The worker chooses the file's name and place under the folder, so the test searches for it.
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(files.hasNext());
    const QByteArray content = TestEnvironment::readFile(files.next());
    const QList<QByteArray> records = content.trimmed().split('\n');
    QCOMPARE(records.size(), 1);
    // Base64 has to be undone before the cipher, in the reverse order of writing.
    const QByteArray plain = NxSDKTools::aesCtrTransform(QByteArray::fromBase64(records.first()));
    QVERIFY2(plain.startsWith('['), plain.constData());
    // What stands between the brackets is not fixed, so only the two ends are compared. The line
    // feed at the end belongs to the encrypted text, apart from the one that separates records.
    QVERIFY2(plain.endsWith("] a record the logger wrote\n"), plain.constData());
}

void TestHardwareQueries::environmentName()
{
    // Pins the name on which the answers below depend, so a build for another environment fails
    // here first with a clear message.
    QCOMPARE(QString(launcher::kBuildEnvironment), QStringLiteral("official_global_release"));
    QVERIFY(!NxSDKTools::isTestEnv());
    QVERIFY(!NxSDKTools::envNameHasDev());
    QVERIFY(NxSDKTools::envNameHasRelease());
    QVERIFY(!NxSDKTools::envNameHasStable());
}

void TestHardwareQueries::comAndLogFolder()
{
    QVERIFY(InitCOMOnce());
    // The second call has to report success too, although the work was done by the first.
    QVERIFY(InitCOMOnce());
    QCOMPARE(NxSDKTools::mainAppLogDir(), launcher::mainAppLogDir());
    // The closing slash is part of the result, so a file name can be appended directly.
    QVERIFY(NxSDKTools::mainAppLogDir().endsWith("/Logs/MainApp/"));
    // Checked by itself because two empty texts would pass the comparison below.
    QVERIFY(!NxSDKTools::cpuabi().isEmpty());
    QCOMPARE(NxSDKTools::cpuabi(), CommonSDKTools::cpuabi());
}

QTEST_GUILESS_MAIN(TestHardwareQueries)
#include "tst_hardwarequeries.moc"

// The payload the build appends to the installer: its table read back from the built
// program, damaged tails refused, and the space a quick installation needs.
#include "Installer.h"
#include "InstallerTestAccess.h"
#include "payload/LauncherPayload.h"
#include "payload/PayloadSize.h"

#include "translation/TranslationManager.h"

#include "MessageLog.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

using Damage = std::function<void(QByteArray &)>;
Q_DECLARE_METATYPE(Damage)

namespace {

QString builtInstaller()
{
    return TestEnvironment::binDir() + QStringLiteral("/Installer");
}

QString builtArchive()
{
    // canonicalFilePath() resolves the ".." and is empty when the archive does not exist.
    return QFileInfo(TestEnvironment::binDir() + QStringLiteral("/../payload/data.7z")).canonicalFilePath();
}

QByteArray entryBytes(const QString &file, quint32 id, const QString &scratch)
{
    // The id is part of the name, so entries extracted into the same scratch folder do not
    // overwrite each other.
    const QString target = scratch + QStringLiteral("/entry-%1").arg(id);
    // A failed extraction yields an empty array, which a caller must not mistake for an empty
    // entry.
    if (LauncherPayload::extract(file, id, target, 0600) != LauncherPayload::Status::Ok)
        return {};
    return TestEnvironment::readFile(target);
}

// Writes the little-endian number at offset from the end.
void putAtEnd(QByteArray &bytes, qint64 fromEnd, quint64 value)
{
    // Eight bytes are overwritten, so fromEnd has to lie between 8 and the size: 16 in an array of
    // 100 bytes changes bytes 84 to 91.
    qToLittleEndian<quint64>(value, bytes.data() + bytes.size() - fromEnd);
}

} // namespace

class InstallerPayloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtTableReadsBack();
    void damagedPayload_data();
    void damagedPayload();
    void missingEntry();
    void requiredSpaceOfTheBuiltPayload();
    void requiredSpaceIsClamped();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

// QtTest calls this before each data row as well, so no damaged file is left over for the next
// case.
void InstallerPayloadTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
}

void InstallerPayloadTest::cleanup()
{
    m_world.reset();
}

void InstallerPayloadTest::builtTableReadsBack()
{
    QString error;
    const QList<LauncherPayload::Entry> table = LauncherPayload::readTable(builtInstaller(), &error);
    QVERIFY2(!table.isEmpty(), qPrintable(error));
    QList<quint32> ids;
    for (const LauncherPayload::Entry &entry : table)
        ids << entry.id;
    // Both the ids and their order are fixed: the archive is entry 1 and the 7-Zip program entry
    // 3.
    QCOMPARE(ids, (QList<quint32>{1, 3}));
    const QByteArray archive = TestEnvironment::readFile(builtArchive());
    // Guards the comparison below: an unreadable archive and a failed extraction are both empty
    // and would otherwise count as equal.
    QVERIFY(archive.size() > 1024);
    QCOMPARE(entryBytes(builtInstaller(), 1, m_world->env().root()), archive);
    QCOMPARE(entryBytes(builtInstaller(), 3, m_world->env().root()), TestEnvironment::readFile(QStringLiteral("/usr/bin/7zz")));
    // Appending the payload must not cost the program its execute permission.
    QVERIFY(QFileInfo(builtInstaller()).isExecutable());
}

void InstallerPayloadTest::damagedPayload_data()
{
    // The distances follow the tail: 16 closing bytes with the count in front and the magic at the
    // very end, preceded by records of 24 bytes. From the end, 16 + 24 - 8 = 32 reaches the last
    // record's offset and 16 + 24 - 16 = 24 its size.
    QTest::addColumn<Damage>("damage");
    QTest::newRow("bad magic") << Damage([](QByteArray &b) { b[b.size() - 1] = 'X'; });
    QTest::newRow("a count of 1000") << Damage([](QByteArray &b) { putAtEnd(b, 16, 1000); });
    // The last record's offset (8 bytes after its id and reserved word) points past the end.
    QTest::newRow("an offset past the end")
        << Damage([](QByteArray &b) { putAtEnd(b, 16 + 24 - 8, quint64(b.size()) * 4); });
    // 2^62 is still positive as a signed 64-bit number, so the size has to be refused for its
    // range and not for its sign.
    QTest::newRow("a size past the table") << Damage([](QByteArray &b) { putAtEnd(b, 16 + 24 - 16, quint64(1) << 62); });
    QTest::newRow("a truncated file") << Damage([](QByteArray &b) { b.truncate(b.size() / 2); });
    QTest::newRow("nothing appended") << Damage([](QByteArray &b) { b = QByteArray(64, '\0'); });
}

void InstallerPayloadTest::damagedPayload()
{
    QFETCH(Damage, damage);
    QByteArray bytes = TestEnvironment::readFile(builtInstaller());
    QVERIFY(!bytes.isEmpty());
    // The damage is done to a copy in memory; the built program stays as it is for the other
    // tests.
    damage(bytes);
    const QString damaged = m_world->path(QStringLiteral("Installer"));
    QVERIFY(TestEnvironment::writeFile(damaged, bytes));
    setCarriedPayloadFile(damaged);
    Installer window;
    MessageLog log;
    const QString target = m_world->path(QStringLiteral("data.7z"));
    // Entry 1 is requested although the record rows damage the last record, which is entry 3: one
    // bad record makes the whole table unusable.
    QVERIFY(!InstallerTestAccess(window).extractInstaller(LauncherPayload::kArchive, target));
    QVERIFY2(log.contains(QStringLiteral(" load index  1  resource failed ")), qPrintable(log.messages().join('\n')));
    // With no readable payload the size counts as zero instead of raising an error.
    QCOMPARE(window.requiredSpace(), qint64(0));
}

void InstallerPayloadTest::missingEntry()
{
    const QString bare = m_world->path(QStringLiteral("bare"));
    const QString seven = m_world->path(QStringLiteral("7zz"));
    QVERIFY(TestEnvironment::writeFile(bare, "ELF stand-in"));
    QVERIFY(TestEnvironment::writeFile(seven, "#!/bin/sh\n"));
    const QString out = m_world->path(QStringLiteral("Installer"));
    // A valid table that holds just entry 3, so asking for the archive fails with "find", not with
    // "load" as for a damaged table.
    QVERIFY(LauncherPayload::write(bare, {{3, seven}}, out));
    setCarriedPayloadFile(out);
    Installer window;
    InstallerTestAccess access(window);
    MessageLog log;
    QVERIFY(!access.extractInstaller(LauncherPayload::kArchive, m_world->path(QStringLiteral("data.7z"))));
    QVERIFY(log.contains(QStringLiteral(" extractInstaller index  1  find resource failed ")));
    const QString target = m_world->path(QStringLiteral("out/7zz"));
    // The folder "out" does not exist yet, so the entry is found but its target cannot be opened.
    QVERIFY(!access.extractInstaller(LauncherPayload::kSevenZip, target));
    QVERIFY(log.contains(QStringLiteral(" open index  3  resource failed ")));
    QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("out"))));
    // A link to a missing file now occupies the target. Extraction has to refuse it; following it
    // would create "elsewhere".
    QVERIFY(QFile::link(m_world->path(QStringLiteral("elsewhere")), target));
    QVERIFY(!access.extractInstaller(LauncherPayload::kSevenZip, target));
    QVERIFY(!QFileInfo::exists(m_world->path(QStringLiteral("elsewhere"))));
    // Removes the link itself, after which the same call succeeds.
    QFile::remove(target);
    QVERIFY(access.extractInstaller(LauncherPayload::kSevenZip, target));
    QCOMPARE(TestEnvironment::readFile(target), QByteArray("#!/bin/sh\n"));
    QCOMPARE(QFileInfo(target).permissions() & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
}

void InstallerPayloadTest::requiredSpaceOfTheBuiltPayload()
{
    setCarriedPayloadFile(builtInstaller());
    Installer window;
    // Six times the packed size: an archive of 50 MB asks for 300 MB.
    QCOMPARE(window.requiredSpace(), 6 * QFileInfo(builtArchive()).size());
}

void InstallerPayloadTest::requiredSpaceIsClamped()
{
    // Six times 2^62 exceeds the largest qint64, so the result must stop at that maximum instead
    // of wrapping round.
    setLauncherArchiveSizeSource([] { return qint64(1) << 62; });
    Installer window;
    QCOMPARE(window.requiredSpace(), std::numeric_limits<qint64>::max());
    // The same window gives the new answer, so the size is asked for on each call and not
    // remembered.
    setLauncherArchiveSizeSource([] { return qint64(-3); });
    QCOMPARE(window.requiredSpace(), qint64(0));
}

// Installer is a window, so these tests need a full QApplication.
QTEST_MAIN(InstallerPayloadTest)
#include "tst_installerpayload.moc"

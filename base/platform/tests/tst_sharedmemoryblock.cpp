// The launch data block: POSIX shared memory under a fresh name, 0600, zero-filled; a second
// creator of the same name is told it exists; a reader keeps its mapping after the release.
#include "platform/SharedMemoryBlock.h"

#include <QFileInfo>
#include <cstring>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Shared memory names are visible to the whole system, so a fixed one could meet a leftover block
// or a parallel run and give AlreadyExists. The Id128 form is plain hex digits, without braces or
// hyphens.
QString freshName()
{
    return QStringLiteral("Veldmark_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
}

} // namespace

class TestSharedMemoryBlock : public QObject
{
    Q_OBJECT

private slots:
    void createsPrivateZeroFilledBlock();
    void secondCreateSeesExisting();
    void readerSeesWritesAndKeepsMapping();
    void releaseRemovesName();
    void attachToMissingFails();
    void invalidNames_data();
    void invalidNames();
};

void TestSharedMemoryBlock::createsPrivateZeroFilledBlock()
{
    const QString name = freshName();
    SharedMemoryBlock block;
    QCOMPARE(block.create(name, 2048), SharedMemoryBlock::CreateResult::Created);
    QVERIFY(block.isAttached());
    QCOMPARE(block.size(), qsizetype(2048));
    // The block shows up as a file, so its mode and size can be checked from outside the class.
    const QString path = SharedMemoryBlock::pathOf(name);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QCOMPARE(qint64(info.st_size), qint64(2048));
    // The length is given, so the comparison covers the whole block and doesn't stop at its first
    // zero.
    QCOMPARE(QByteArray(block.data(), 2048), QByteArray(2048, '\0'));
}

void TestSharedMemoryBlock::secondCreateSeesExisting()
{
    const QString name = freshName();
    SharedMemoryBlock first;
    QCOMPARE(first.create(name, 64), SharedMemoryBlock::CreateResult::Created);
    SharedMemoryBlock second;
    QCOMPARE(second.create(name, 64), SharedMemoryBlock::CreateResult::AlreadyExists);
    // Losing the race leaves the object empty but with an error text; it does not attach to the
    // existing block.
    QVERIFY(!second.isAttached());
    QVERIFY(!second.errorString().isEmpty());
    // The loser releasing must not take the winner's name away.
    second.release();
    QVERIFY(QFileInfo::exists(SharedMemoryBlock::pathOf(name)));
}

void TestSharedMemoryBlock::readerSeesWritesAndKeepsMapping()
{
    const QString name = freshName();
    SharedMemoryBlock writer;
    QCOMPARE(writer.create(name, 2048), SharedMemoryBlock::CreateResult::Created);
    // Copies 11 bytes without a terminator. The zero fill behind them ends the text, which the
    // reads without a length below depend on.
    std::memcpy(writer.data(), "launch data", 11);
    SharedMemoryBlock reader;
    // attach takes no size; the reader learns the 2048 bytes from the block itself.
    QVERIFY(reader.attach(name));
    QCOMPARE(reader.size(), qsizetype(2048));
    QCOMPARE(QByteArray(reader.data()), QByteArray("launch data"));
    // Removing the name leaves existing mappings alone: the memory lives until the last of them is
    // gone.
    writer.release();
    QVERIFY(!QFileInfo::exists(SharedMemoryBlock::pathOf(name)));
    QCOMPARE(QByteArray(reader.data()), QByteArray("launch data"));
    reader.release(); // a reader never removes a name
}

void TestSharedMemoryBlock::releaseRemovesName()
{
    const QString name = freshName();
    {
        // The block is not released by hand: its destructor at the end of this scope must remove
        // the name.
        SharedMemoryBlock block;
        QCOMPARE(block.create(name, 16), SharedMemoryBlock::CreateResult::Created);
        QVERIFY(QFileInfo::exists(SharedMemoryBlock::pathOf(name)));
    }
    QVERIFY(!QFileInfo::exists(SharedMemoryBlock::pathOf(name)));
    SharedMemoryBlock again;
    // The name is free again, so the result is Created and not AlreadyExists.
    QCOMPARE(again.create(name, 16), SharedMemoryBlock::CreateResult::Created);
}

void TestSharedMemoryBlock::attachToMissingFails()
{
    SharedMemoryBlock block;
    QVERIFY(!block.attach(freshName()));
    QVERIFY(!block.isAttached());
    QVERIFY(!block.errorString().isEmpty());
}

void TestSharedMemoryBlock::invalidNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << QString() << 16;
    QTest::newRow("slash") << QStringLiteral("a/b") << 16;
    // The name is valid here, so the zero size alone must cause the failure.
    QTest::newRow("no size") << freshName() << 0;
}

void TestSharedMemoryBlock::invalidNames()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    SharedMemoryBlock block;
    // Bad arguments give Failed, kept apart from AlreadyExists so that a caller can tell them from
    // a lost race.
    QCOMPARE(block.create(name, size), SharedMemoryBlock::CreateResult::Failed);
    QVERIFY(!block.isAttached());
}

QTEST_MAIN(TestSharedMemoryBlock)
#include "tst_sharedmemoryblock.moc"

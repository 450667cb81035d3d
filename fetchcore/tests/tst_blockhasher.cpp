// The worker's hasher and the feed that hands it what a transfer writes: digests against
// md5sum's for streams written the way a transfer writes its temp file, with the hasher behind
// the writer and ahead of it, windows that cannot be mapped, and views dropped when an attempt
// ends while the hasher is behind.
#include "BlockHasher.h"
#include "MappedHashFeed.h"
#include "Md5State.h"

#include "FetchTestData.h"

#include <QtTest>

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qint64 kChunk = 16384;    // the most libcurl hands a write callback at once
constexpr size_t kWindow = 1048576; // the feed's window in these tests
constexpr size_t kRing = 8;         // views the hasher may fall behind before the writer waits
constexpr qint64 kSeveralGiB = 4 * 1073741824LL + 5;

// A transfer's body, made as it is asked for and never stored: chunk k is a slice of one
// pseudo-random MiB with k stamped on its first eight bytes, so no two chunks are alike.
class Stream
{
public:
    Stream() : m_base(FetchTestData::patternBytes(1048576, 77)) {}

    // The bytes from offset up to the end of its chunk, or to end if that comes first.
    size_t piece(qint64 offset, qint64 end, char *out) const
    {
        const qint64 index = offset / kChunk;
        const qint64 chunkStart = index * kChunk;
        const size_t skip = size_t(offset - chunkStart);
        const size_t count = size_t(std::min(chunkStart + kChunk, end) - offset);
        std::memcpy(out, m_base.constData() + chunkStart % m_base.size() + skip, count);
        for (size_t i = skip; i < 8 && i < skip + count; ++i)
            out[i - skip] = char(quint64(index) >> (8 * i));
        return count;
    }

private:
    QByteArray m_base;
};

QString md5sumOutput(QProcess &md5sum)
{
    md5sum.closeWriteChannel();
    if (!md5sum.waitForFinished(-1) || md5sum.exitCode() != 0)
        return "md5sum failed";
    return QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
}

QString md5sumOf(const QByteArray &bytes)
{
    QProcess md5sum;
    md5sum.start("md5sum", {"-"});
    if (!md5sum.waitForStarted())
        return "md5sum missing";
    md5sum.write(bytes);
    return md5sumOutput(md5sum);
}

// md5sum of the stream's first size bytes, each size worked out once.
QString md5sumOf(const Stream &stream, qint64 size)
{
    static QMap<qint64, QString> known;
    if (known.contains(size))
        return known.value(size);
    QProcess md5sum;
    md5sum.start("md5sum", {"-"});
    if (!md5sum.waitForStarted())
        return "md5sum missing";
    QByteArray batch;
    char piece[kChunk];
    for (qint64 offset = 0; offset < size;) {
        const size_t count = stream.piece(offset, size, piece);
        batch.append(piece, qsizetype(count));
        offset += qint64(count);
        if (batch.size() >= 1048576 || offset == size) {
            md5sum.write(batch);
            batch.clear();
            while (md5sum.bytesToWrite() > 8 * 1048576)
                md5sum.waitForBytesWritten(-1);
        }
    }
    const QString digest = md5sumOutput(md5sum);
    known.insert(size, digest);
    return digest;
}

bool writeAll(int fd, const char *data, size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, data, count);
        if (put <= 0)
            return false;
        data += put;
        count -= size_t(put);
    }
    return true;
}

// Fails every given window it is asked to map, as a file system without mappings would.
class PatchyMappingFeed : public MappedHashFeed
{
public:
    explicit PatchyMappingFeed(int every) : m_every(every) {}

protected:
    const char *mapWindow(int fd, int64_t start, size_t length) override
    {
        return ++m_calls % m_every == 0 ? nullptr : MappedHashFeed::mapWindow(fd, start, length);
    }

private:
    const int m_every;
    int m_calls = 0;
};

struct Run
{
    qint64 size = 0;
    qint64 start = 0;          // the bytes already in the file and the digest, as after a resume
    bool waitForHasher = false; // the writer lets the hasher catch up after every window
    bool punch = true;         // hashed windows leave the file, so it holds only what is pending
    // What the writer saw right after it handed a window over.
    uint64_t mostPending = 0;
    uint64_t windows = 0;
    QString error;
};

// Writes the stream into an anonymous in-memory file in libcurl's chunks, the way a transfer
// writes its temp file, and lets the feed hand it to a hasher; returns the digest.
QString feedThrough(MappedHashFeed &feed, const Stream &stream, Run &run)
{
    const int fd = ::memfd_create("fake-transfer", MFD_CLOEXEC);
    if (fd < 0) {
        run.error = "no memfd";
        return {};
    }
    BlockHasher hasher(kRing);
    Md5State digest;
    std::atomic<bool> failed{false};
    char piece[kChunk];
    qint64 offset = 0;
    while (offset < run.start) {
        const size_t count = stream.piece(offset, run.start, piece);
        if (!writeAll(fd, piece, count) || !digest.update(piece, count))
            run.error = "could not write the existing part";
        offset += qint64(count);
    }
    feed.begin(&hasher, fd, run.start, &digest, &failed, kWindow);
    qint64 punched = 0;
    while (offset < run.size && run.error.isEmpty()) {
        const size_t count = stream.piece(offset, run.size, piece);
        if (!writeAll(fd, piece, count)) {
            run.error = "write failed";
            break;
        }
        offset += qint64(count);
        feed.wrote(count);
        const uint64_t handed = uint64_t(offset - run.start) / kWindow;
        if (handed == run.windows)
            continue;
        run.windows = handed;
        run.mostPending = std::max(run.mostPending, handed - hasher.hashed());
        if (run.waitForHasher) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (hasher.hashed() < handed && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (hasher.hashed() < handed)
                run.error = "the hasher did not take the window";
        }
        const qint64 hashedEnd = (run.start + qint64(hasher.hashed() * kWindow)) / 4096 * 4096;
        if (run.punch && hashedEnd > punched) {
            ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, punched, hashedEnd - punched);
            punched = hashedEnd;
        }
    }
    feed.finish();
    feed.end(true);
    ::close(fd);
    std::string hex;
    if (failed.load() || !digest.finalHex(hex))
        run.error = "the digest failed";
    return QString::fromStdString(hex);
}

} // namespace

class TestBlockHasher : public QObject
{
    Q_OBJECT

private:
    Stream m_stream;

private slots:
    // The hasher slower than the writer: the writer runs a full ring ahead and waits there. The
    // hasher faster: it waits on an empty ring and is woken by the next window. Both ways the
    // digest is md5sum's, up to several GiB and from a resumed, unaligned start.
    void digestEqualsMd5sum_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("waitForHasher");
        const qint64 window = qint64(kWindow);
        const QList<QPair<const char *, qint64>> sizes{{"empty", 0},
                                                        {"one byte", 1},
                                                        {"a window less one", window - 1},
                                                        {"a window", window},
                                                        {"a window and one", window + 1},
                                                        {"several GiB", kSeveralGiB}};
        for (const bool wait : {false, true}) {
            const char *mode = wait ? "hasher faster" : "hasher slower";
            for (const auto &size : sizes)
                QTest::addRow("%s, %s", size.first, mode) << size.second << qint64(0) << wait;
            QTest::addRow("resumed at an odd offset, %s", mode) << 3 * window + 7 << qint64(12345) << wait;
        }
    }

    void digestEqualsMd5sum()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, start);
        QFETCH(bool, waitForHasher);
        Run run;
        run.size = size;
        run.start = start;
        run.waitForHasher = waitForHasher;
        MappedHashFeed feed;
        const QString digest = feedThrough(feed, m_stream, run);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(digest, md5sumOf(m_stream, size));
        QVERIFY(run.mostPending <= kRing);
        if (!waitForHasher && run.windows > 4 * kRing)
            QVERIFY2(run.mostPending >= kRing - 1, qPrintable(QString::number(run.mostPending)));
    }

    // Where windows cannot be mapped they are read back into the digest, after the windows
    // before them: the digest stays md5sum's with the hasher behind.
    void unmappableWindowsAreReadBack_data()
    {
        QTest::addColumn<int>("every");
        QTest::newRow("every window") << 1;
        QTest::newRow("every second window") << 2;
    }

    void unmappableWindowsAreReadBack()
    {
        QFETCH(int, every);
        Run run;
        run.size = 9 * qint64(kWindow) + 3;
        run.start = 777;
        run.punch = false;
        PatchyMappingFeed feed(every);
        const QString digest = feedThrough(feed, m_stream, run);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(digest, md5sumOf(m_stream, run.size));
    }

    // An attempt that ends while the hasher is behind drops what it has not hashed: the view
    // being hashed is finished, the rest are left out, and later views are hashed again.
    void droppedViewsAreLeftOut()
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
        std::vector<uint64_t> started;
        BlockHasher hasher(4, [&](uint64_t view) {
            std::unique_lock<std::mutex> lock(mutex);
            started.push_back(view);
            if (view != 1)
                return;
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        const QByteArray data = FetchTestData::patternBytes(4 * 65536, 5);
        Md5State digest;
        std::atomic<bool> failed{false};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(hasher.submit(&digest, &failed, data.constData() + i * 65536, 65536), uint64_t(i + 1));
        {
            std::unique_lock<std::mutex> lock(mutex);
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
        }
        hasher.dropPending();
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        hasher.drain();
        QCOMPARE(hasher.hashed(), uint64_t(4));
        std::string hex;
        QVERIFY(digest.finalHex(hex));
        QCOMPARE(QString::fromStdString(hex), md5sumOf(data.left(65536)));

        Md5State next;
        QCOMPARE(hasher.submit(&next, &failed, data.constData(), size_t(data.size())), uint64_t(5));
        hasher.drain();
        QVERIFY(next.finalHex(hex));
        QCOMPARE(QString::fromStdString(hex), md5sumOf(data));
        QVERIFY(!failed.load());
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(started, (std::vector<uint64_t>{1, 5}));
    }
};

QTEST_GUILESS_MAIN(TestBlockHasher)
#include "tst_blockhasher.moc"

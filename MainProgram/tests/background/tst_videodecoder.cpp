#include "Background/FFmpegDecodeJob.h"
#include "Background/FFmpegDecodeRun.h"
#include "Background/FFmpegVideoDecoder.h"
#include "DecoderReceiver.h"
#include "MessageLog.h"
#include "SchedulePacingClock.h"
#include "VideoClipMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(QList<QSize>)

namespace {

constexpr int kSettleMs = 400;     // a few frame intervals of the 10 fps clips
constexpr int kPlayTimeoutMs = 15000;

QList<int> levelsOf(const QList<DecoderEvent> &frames)
{
    QList<int> levels;
    for (const DecoderEvent &event : frames)
        levels.append(DecoderReceiver::centreLevel(event.frame));
    return levels;
}

// The frame numbers of the grey ramp that the levels show, or -1 where a level is none of them.
QList<int> frameNumbersOf(const QList<int> &levels)
{
    QList<int> numbers;
    for (int level : levels) {
        int found = -1;
        for (int n = 0; n < VideoClipMaker::kGreyRampFrames; ++n) {
            if (qAbs(level - VideoClipMaker::greyLevel(n)) <= 3)
                found = n;
        }
        numbers.append(found);
    }
    return numbers;
}

QList<QSize> distinctSizesOf(const QList<DecoderEvent> &frames)
{
    QList<QSize> sizes;
    for (const DecoderEvent &event : frames) {
        if (sizes.isEmpty() || sizes.constLast() != event.frame.size())
            sizes.append(event.frame.size());
    }
    return sizes;
}

// Frames reach this thread through a one-frame mailbox: a frame posted while the one before it
// still waits is dropped, as a window too busy to paint wants. So every frame is owed only when
// this thread kept turning; a busy machine (two cores running other tests) can stall it for
// longer than the ramp's 100 ms frame interval.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_largestMs = std::max(m_largestMs, m_sinceTick.restart());
        });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 largestMs() const { return m_largestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_largestMs = 0;
};

// The ramp's frames as seen: exactly `expected` while this thread kept up; after a stall long
// enough to drop a frame, a part of `expected` in its order with nothing seen twice.
void verifyFramesSeen(const QList<int> &seen, const QList<int> &expected, const StallWatch &watch)
{
    constexpr qint64 kDroppingStallMs = 80;
    if (watch.largestMs() < kDroppingStallMs) {
        QCOMPARE(seen, expected);
        return;
    }
    qInfo("this thread stood still for %lld ms: frames may have been dropped", watch.largestMs());
    QVERIFY(!seen.isEmpty());
    qsizetype at = 0;
    for (int number : seen) {
        while (at < expected.size() && expected.at(at) != number)
            ++at;
        QVERIFY2(at < expected.size(), qPrintable(QStringLiteral("frame %1 out of order").arg(number)));
        ++at;
    }
}

// Tests that count the frames pace them by the schedule alone: on the wall clock a busy machine
// rightly drops frames that come too late.
void paceBySchedule(FFmpegVideoDecoder &decoder)
{
    decoder.SetPacingClockFactory([] { return std::make_unique<SchedulePacingClock>(); });
}

void flushQueuedCalls(FFmpegVideoDecoder *decoder)
{
    QCoreApplication::sendPostedEvents(decoder, QEvent::MetaCall);
}

} // namespace

class TestVideoDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void errors_data();
    void errors();
    void frameInterval_data();
    void frameInterval();
    void loopOffPlaysEveryFrameOnceThenFinishes();
    void loopOnStartsAgainAfterTheLastFrame();
    void pauseHoldsFramesAndResumeSkipsNone();
    void frameMoreThanThreeIntervalsLateIsDropped();
    void sizes_data();
    void sizes();
    void sizeChangeDuringPlay();
    void pictureFormat_data();
    void pictureFormat();
    void planesStayTheirPictureWhileHeld_data();
    void planesStayTheirPictureWhileHeld();

    void stopRightAfterOpen();
    void openStopRounds();
    void destroyWhilePlaying_data();
    void destroyWhilePlaying();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<MessageLog> m_log;
    QString m_ramp;
    QString m_twoSizes;
    QString m_sound;
    QString m_soundWav;
    QString m_translucent;
};

void TestVideoDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(VideoClipMaker::ffmpegAvailable(), "Debian's ffmpeg tool is needed for the clips");
    VideoClipMaker maker(m_dir.path());
    QString error;
    m_ramp = maker.greyRamp(&error);
    QVERIFY2(!m_ramp.isEmpty(), qPrintable(error));
    m_twoSizes = maker.twoSizeTransportStream(&error);
    QVERIFY2(!m_twoSizes.isEmpty(), qPrintable(error));
    m_sound = maker.soundOnly(&error);
    QVERIFY2(!m_sound.isEmpty(), qPrintable(error));
    m_soundWav = maker.soundOnlyWav(&error);
    QVERIFY2(!m_soundWav.isEmpty(), qPrintable(error));
    m_translucent = maker.translucentClip(&error);
    QVERIFY2(!m_translucent.isEmpty(), qPrintable(error));
    m_log = std::make_unique<MessageLog>();
}

void TestVideoDecoder::init()
{
    m_log->clear();
}

void TestVideoDecoder::errors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QString>("reason");

    const QDir dir(m_dir.path());
    QVERIFY(QFile::copy(m_ramp, dir.filePath("concat_part.mkv")));
    // Plain text under a video's name.
    QFile text(dir.filePath("x.mp4"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is not a video, only a few words of text\n");
    text.close();
    // A playlist that names the grey ramp: it must not be followed.
    QFile playlist(dir.filePath("list.m3u8"));
    QVERIFY(playlist.open(QIODevice::WriteOnly));
    playlist.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                   "#EXTINF:2.0,\ngrey_ramp.mkv\n#EXT-X-ENDLIST\n");
    playlist.close();
    QVERIFY(dir.mkpath("a_folder.mp4"));
    // A regular file whose name FFmpeg would read as its concatenation protocol.
    const QString concatName = QStringLiteral("concat:concat_part.mkv|concat_part.mkv");
    QFile decoy(dir.filePath(concatName));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();

    QTest::newRow("sound only") << m_sound << QSize() << "no_video_stream";
    // Only the containers template videos come in are opened at all.
    QTest::newRow("wav file") << m_soundWav << QSize() << "open_failed";
    QTest::newRow("text named x.mp4") << dir.filePath("x.mp4") << QSize() << "open_failed";
    QTest::newRow("missing file") << dir.filePath("missing.mp4") << QSize() << "open_failed";
    QTest::newRow("folder") << dir.filePath("a_folder.mp4") << QSize() << "open_failed";
    QTest::newRow("http address") << "http://127.0.0.1:9/x.mp4" << QSize() << "open_failed";
    QTest::newRow("concat protocol") << concatName << QSize() << "open_failed";
    QTest::newRow("hls playlist") << dir.filePath("list.m3u8") << QSize() << "open_failed";
    QTest::newRow("frame buffer past 256 MiB")
        << m_ramp << QSize(20000, 20000) << "sws_context_failed";
}

void TestVideoDecoder::errors()
{
    QFETCH(QString, path);
    QFETCH(QSize, target);
    QFETCH(QString, reason);

    // Relative names are taken in the clips' folder.
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previousFolder); });

    FFmpegVideoDecoder decoder;
    DecoderReceiver receiver(&decoder);
    decoder.SetTargetSize(target);
    decoder.Open(path);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Error) > 0, kPlayTimeoutMs);
    QTest::qWait(kSettleMs);

    QCOMPARE(receiver.events.size(), 1);
    const DecoderEvent event = receiver.events.constFirst();
    QCOMPARE(event.kind, DecoderEvent::Error);
    QCOMPARE(event.reason, reason);
    QVERIFY(event.current);
    QVERIFY2(m_log->contains(QStringLiteral("[FFmpegVideoDecoder] %1:").arg(reason)),
             qPrintable(m_log->messages().join('\n')));
}

void TestVideoDecoder::frameInterval_data()
{
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<double>("intervalMs");

    QTest::newRow("10/1") << 10 << 1 << 100.0;
    QTest::newRow("30000/1001") << 30000 << 1001 << 33.3667;
    QTest::newRow("0/0") << 0 << 0 << 33.3333;
    QTest::newRow("0/1") << 0 << 1 << 33.3333;
    QTest::newRow("-1/1") << -1 << 1 << 33.3333;
    QTest::newRow("25/0") << 25 << 0 << 33.3333;
}

void TestVideoDecoder::frameInterval()
{
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(double, intervalMs);
    QVERIFY2(qAbs(FFmpegDecodeRun::FrameIntervalMs(numerator, denominator) - intervalMs) < 0.001,
             qPrintable(QString::number(FFmpegDecodeRun::FrameIntervalMs(numerator, denominator))));
}

void TestVideoDecoder::loopOffPlaysEveryFrameOnceThenFinishes()
{
    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    StallWatch watch;
    decoder.SetLoop(false);
    decoder.Open(m_ramp);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Finished) > 0, kPlayTimeoutMs);
    QTest::qWait(kSettleMs);

    QList<int> expected;
    for (int n = 0; n < VideoClipMaker::kGreyRampFrames; ++n)
        expected.append(n);
    QCOMPARE(receiver.count(DecoderEvent::Error), 0);
    QCOMPARE(receiver.count(DecoderEvent::Finished), 1);
    QCOMPARE(receiver.events.constLast().kind, DecoderEvent::Finished);
    QVERIFY(receiver.events.constLast().current);
    verifyFramesSeen(frameNumbersOf(levelsOf(receiver.acceptedFrames())), expected, watch);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(receiver.accepted().size(), receiver.events.size());
    QVERIFY(m_log->contains(QStringLiteral("[FFmpegVideoDecoder] decoding:")));
}

void TestVideoDecoder::loopOnStartsAgainAfterTheLastFrame()
{
    const int wanted = VideoClipMaker::kGreyRampFrames + 3;
    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    StallWatch watch;
    decoder.Open(m_ramp);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.acceptedFrames().size() >= wanted, kPlayTimeoutMs);
    decoder.Stop();

    // With frames dropped, the wanted number of them reaches into a later round of the ramp.
    QList<int> expected;
    const int rounds = watch.largestMs() < 80 ? 1 : 4;
    for (int n = 0; n < wanted * rounds; ++n)
        expected.append(n % VideoClipMaker::kGreyRampFrames);
    const QList<int> seen = frameNumbersOf(levelsOf(receiver.acceptedFrames())).mid(0, wanted);
    verifyFramesSeen(seen, expected.mid(0, rounds == 1 ? wanted : expected.size()), watch);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(receiver.count(DecoderEvent::Finished), 0);
    QCOMPARE(receiver.count(DecoderEvent::Error), 0);
}

void TestVideoDecoder::pauseHoldsFramesAndResumeSkipsNone()
{
    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    StallWatch watch;
    int framesAtPause = -1;
    receiver.onEvent = [&](const DecoderEvent &event) {
        if (event.kind == DecoderEvent::Frame && framesAtPause < 0
            && receiver.count(DecoderEvent::Frame) == 4) {
            decoder.Pause();
            framesAtPause = 4;
        }
    };
    decoder.SetLoop(false);
    decoder.Open(m_ramp);
    QTRY_VERIFY_WITH_TIMEOUT(framesAtPause > 0, kPlayTimeoutMs);

    // Long enough for six frames at the clip's rate: none may come but the one in hand.
    QTest::qWait(6 * 100);
    const int framesWhilePaused = receiver.count(DecoderEvent::Frame) - framesAtPause;
    QVERIFY2(framesWhilePaused <= 1, qPrintable(QString::number(framesWhilePaused)));
    QTest::qWait(3 * 100);
    QCOMPARE(receiver.count(DecoderEvent::Frame) - framesAtPause, framesWhilePaused);

    decoder.Resume();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Finished) > 0, kPlayTimeoutMs);

    QList<int> expected;
    for (int n = 0; n < VideoClipMaker::kGreyRampFrames; ++n)
        expected.append(n);
    verifyFramesSeen(frameNumbersOf(levelsOf(receiver.acceptedFrames())), expected, watch);
}

void TestVideoDecoder::frameMoreThanThreeIntervalsLateIsDropped()
{
    // The 10 fps ramp: frame 3 is shown at 300 ms, and then the clock leaps 500 ms on. Frame 4,
    // due at 400 ms, is four intervals late and dropped unconverted; frame 5, due at 500 ms, is
    // three late and still handed on, as is every frame after it. The run is driven here
    // without a decoder: the decoder's one-frame mailbox would hide the catching-up frames
    // alike whether they were dropped or not.
    auto job = std::make_shared<FFmpegDecodeJob>();
    job->path = m_ramp;
    job->loop.store(false);
    SchedulePacingClock clock(300.0, 500.0);
    FFmpegDecodeRun run(job, clock);
    run.DecodeLoop();
    QCOMPARE(run.presentedFrames(), VideoClipMaker::kGreyRampFrames - 1);
}

void TestVideoDecoder::sizes_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QList<QSize>>("expected");

    QTest::newRow("no target") << m_ramp << QSize() << QList<QSize>{{64, 36}};
    QTest::newRow("into 100x100") << m_ramp << QSize(100, 100) << QList<QSize>{{100, 56}};
    QTest::newRow("into 32x32") << m_ramp << QSize(32, 32) << QList<QSize>{{32, 18}};
    QTest::newRow("size change, no target")
        << m_twoSizes << QSize() << QList<QSize>{{64, 36}, {96, 54}};
    QTest::newRow("size change into 192x192")
        << m_twoSizes << QSize(192, 192) << QList<QSize>{{192, 108}};
}

void TestVideoDecoder::sizes()
{
    QFETCH(QString, clip);
    QFETCH(QSize, target);
    QFETCH(QList<QSize>, expected);

    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    decoder.SetLoop(false);
    decoder.SetTargetSize(target);
    decoder.Open(clip);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Finished) > 0, kPlayTimeoutMs);

    QCOMPARE(receiver.count(DecoderEvent::Error), 0);
    const QList<DecoderEvent> frames = receiver.acceptedFrames();
    QVERIFY(frames.size() >= 10);
    QCOMPARE(distinctSizesOf(frames), expected);
}

void TestVideoDecoder::pictureFormat_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("alpha");

    // A clip without transparency gives opaque pictures, which painting copies instead of
    // blending them over what lies beneath.
    QTest::newRow("opaque") << m_ramp << int(QImage::Format_RGB32) << 255;
    QTest::newRow("with alpha") << m_translucent << int(QImage::Format_ARGB32) << VideoClipMaker::kHalfAlpha;
}

void TestVideoDecoder::pictureFormat()
{
    QFETCH(QString, clip);
    QFETCH(int, format);
    QFETCH(int, alpha);

    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    decoder.SetLoop(false);
    decoder.SetTargetSize(QSize(32, 32));
    decoder.Open(clip);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Finished) > 0, kPlayTimeoutMs);
    QCOMPARE(receiver.count(DecoderEvent::Error), 0);
    const QList<DecoderEvent> frames = receiver.acceptedFrames();
    QVERIFY(!frames.isEmpty());
    const QImage picture = frames.constLast().frame;
    QCOMPARE(int(picture.format()), format);
    QVERIFY2(qAbs(qAlpha(picture.pixel(16, 9)) - alpha) <= 2, qPrintable(QString::number(qAlpha(picture.pixel(16, 9)))));
}

void TestVideoDecoder::planesStayTheirPictureWhileHeld_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("asPlanes");
    QTest::addColumn<QSize>("size");

    // At its own size the decoder's picture itself goes on; into another size a scaled one.
    QTest::newRow("at the clip's size") << m_ramp << QSize(64, 36) << true << QSize(64, 36);
    QTest::newRow("into 32x32") << m_ramp << QSize(32, 32) << true << QSize(32, 18);
    // Planes without the alpha channel would lose it: such a clip still comes converted.
    QTest::newRow("with alpha") << m_translucent << QSize(32, 32) << false << QSize(32, 18);
}

// Wanted as planes, the pictures come without conversion. The receiver keeps every third and
// lets the others go: none it keeps changes while it holds it, though the decoder goes on
// decoding and scaling the frames after it into whatever memory is free again (a decoder that
// used a held picture's memory again would show a later frame in it).
void TestVideoDecoder::planesStayTheirPictureWhileHeld()
{
    QFETCH(QString, clip);
    QFETCH(QSize, target);
    QFETCH(bool, asPlanes);
    QFETCH(QSize, size);

    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    int pictures = 0;
    receiver.onEvent = [&receiver, &pictures](const DecoderEvent &event) {
        if (event.kind == DecoderEvent::Frame && pictures++ % 3 != 0)
            receiver.events.last().planes = VideoPlanes();
    };
    decoder.SetLoop(false);
    decoder.SetPlanesWanted(true);
    decoder.SetTargetSize(target);
    decoder.Open(clip);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Finished) > 0, kPlayTimeoutMs);
    QCOMPARE(receiver.count(DecoderEvent::Error), 0);
    const QList<DecoderEvent> frames = receiver.acceptedFrames();
    QVERIFY(frames.size() >= 5);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QCOMPARE(!frames.at(i).planes.isNull(), asPlanes && i % 3 == 0);
        QCOMPARE(frames.at(i).frame.size(), size);
    }
    if (!asPlanes)
        return;
    const QList<int> atArrival = frameNumbersOf(levelsOf(frames));
    for (qsizetype i = 0; i < frames.size(); i += 3) {
        const int now = frameNumbersOf({DecoderReceiver::centreLevel(frames.at(i).planes.toImage())}).first();
        QCOMPARE(now, atArrival.at(i));
    }
    // And they are the ramp's frames in order, each once.
    for (qsizetype i = 1; i < atArrival.size(); ++i)
        QVERIFY2(atArrival.at(i) > atArrival.at(i - 1), qPrintable(QString::number(atArrival.at(i))));
    QVERIFY(!atArrival.contains(-1));
}

void TestVideoDecoder::sizeChangeDuringPlay()
{
    FFmpegVideoDecoder decoder;
    paceBySchedule(decoder);
    DecoderReceiver receiver(&decoder);
    int framesAtChange = -1;
    receiver.onEvent = [&](const DecoderEvent &event) {
        if (event.kind == DecoderEvent::Frame && framesAtChange < 0
            && receiver.count(DecoderEvent::Frame) == 3) {
            decoder.SetTargetSize(QSize(32, 32));
            framesAtChange = 3;
        }
    };
    decoder.SetLoop(false);
    decoder.SetTargetSize(QSize(100, 100));
    decoder.Open(m_ramp);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Finished) > 0, kPlayTimeoutMs);

    const QList<DecoderEvent> frames = receiver.acceptedFrames();
    QCOMPARE(frames.size(), VideoClipMaker::kGreyRampFrames);
    QCOMPARE(distinctSizesOf(frames), (QList<QSize>{{100, 56}, {32, 18}}));
    // The frame being waited on when the size changed was converted already; the one after it
    // is at the new size.
    int firstNew = 0;
    while (frames.at(firstNew).frame.size() != QSize(32, 18))
        ++firstNew;
    QVERIFY2(firstNew <= framesAtChange + 1, qPrintable(QString::number(firstNew)));
    // Grey levels survive the scaling.
    QCOMPARE(frameNumbersOf(levelsOf(frames)).constLast(), VideoClipMaker::kGreyRampFrames - 1);
}

void TestVideoDecoder::stopRightAfterOpen()
{
    FFmpegVideoDecoder decoder;
    DecoderReceiver receiver(&decoder);
    for (int round = 0; round < 20; ++round) {
        decoder.Open(round % 2 ? m_ramp : m_twoSizes);
        decoder.Stop();
        // What was queued before Stop returned arrives now; nothing may follow it.
        flushQueuedCalls(&decoder);
        const qsizetype queued = receiver.events.size();
        QTest::qWait(round == 19 ? kSettleMs : 20);
        QCOMPARE(receiver.events.size(), queued);
    }
    for (const DecoderEvent &event : std::as_const(receiver.events)) {
        QVERIFY(!event.current);
        QVERIFY(event.generation != decoder.CurrentGeneration());
    }
}

void TestVideoDecoder::openStopRounds()
{
    FFmpegVideoDecoder decoder;
    DecoderReceiver receiver(&decoder);
    quint64 lastOpened = 0;
    quint64 oldestLive = 0; // events of generations below this must not arrive any more
    QStringList faults;
    receiver.onEvent = [&](const DecoderEvent &event) {
        if (event.current && event.generation != lastOpened)
            faults << QStringLiteral("accepted %1 while %2 is the last job")
                          .arg(event.generation)
                          .arg(lastOpened);
        if (event.generation < oldestLive)
            faults << QStringLiteral("generation %1 arrived after its job was flushed")
                          .arg(event.generation);
        if (event.kind == DecoderEvent::Error)
            faults << QStringLiteral("error %1").arg(event.reason);
    };

    const int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        decoder.Open(m_ramp);
        lastOpened = decoder.CurrentGeneration();
        // Open stopped the previous job: its queued calls arrive now, later ones never.
        flushQueuedCalls(&decoder);
        oldestLive = lastOpened;
        const qsizetype before = receiver.acceptedFrames().size();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.acceptedFrames().size() > before, kPlayTimeoutMs);
        if (round % 2 == 0) {
            decoder.Stop();
            flushQueuedCalls(&decoder);
            oldestLive = decoder.CurrentGeneration();
        }
    }
    decoder.Open(m_ramp);
    lastOpened = decoder.CurrentGeneration();
    flushQueuedCalls(&decoder);
    oldestLive = lastOpened;
    const qsizetype before = receiver.acceptedFrames().size();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.acceptedFrames().size() >= before + 3, kPlayTimeoutMs);
    decoder.Stop();

    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QVERIFY(receiver.acceptedFrames().size() >= rounds);
}

void TestVideoDecoder::destroyWhilePlaying_data()
{
    QTest::addColumn<int>("framesFirst");
    QTest::addColumn<bool>("pauseFirst");
    QTest::addColumn<bool>("decodingStarted");

    QTest::newRow("right after open") << 0 << false << false;
    QTest::newRow("playing") << 3 << false << true;
    QTest::newRow("paused") << 2 << true << true;
}

void TestVideoDecoder::destroyWhilePlaying()
{
    QFETCH(int, framesFirst);
    QFETCH(bool, pauseFirst);
    QFETCH(bool, decodingStarted);

    auto *decoder = new FFmpegVideoDecoder;
    DecoderReceiver receiver(decoder);
    decoder->Open(m_ramp);
    if (framesFirst > 0)
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count(DecoderEvent::Frame) >= framesFirst,
                                 kPlayTimeoutMs);
    if (pauseFirst) {
        decoder->Pause();
        QTest::qWait(300);
    }
    const qsizetype before = receiver.events.size();
    delete decoder;

    // The destructor waited for the worker: it has freed its FFmpeg objects already.
    if (decodingStarted)
        QVERIFY2(m_log->contains(QStringLiteral("[FFmpegVideoDecoder] stopped:")),
                 qPrintable(m_log->messages().join('\n')));
    QVERIFY(!m_log->contains(QStringLiteral("worker_still_running")));
    QTest::qWait(kSettleMs);
    QCOMPARE(receiver.events.size(), before);
}

#ifdef VIDEODECODER_LIFETIME_ONLY
// The sanitizer builds run the tests of the decoder's lifetime and races only.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestVideoDecoder test;
    QStringList arguments = app.arguments();
    if (arguments.size() == 1)
        arguments << QStringLiteral("stopRightAfterOpen") << QStringLiteral("openStopRounds")
                  << QStringLiteral("destroyWhilePlaying");
    return QTest::qExec(&test, arguments);
}
#else
QTEST_GUILESS_MAIN(TestVideoDecoder)
#endif

#include "tst_videodecoder.moc"

/*
 * Plays a real clip and loads real images through BackgroundMediaController, then checks four
 * things: the picture in the widget, the announced has/playing states, the recorded events and the
 * log. initTestCase() makes the clip and the single-coloured images once; each test that needs a
 * widget builds a fresh Rig, which wires the controller to it and collects the results. Changes
 * the controller makes during a call are compared at once, while loaded images, frames and decoder
 * errors arrive through the event loop and are waited for.
 */
#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/FFmpegVideoDecoder.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "VideoClipMaker.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using State = QPair<bool, bool>;

// What the widget shows, told apart by colour: the still is red, the fallback blue, the other
// image green and video frames grey.
QString kindOf(const QImage &image)
{
    if (image.isNull())
        return QStringLiteral("none");
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
        return QStringLiteral("still");
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
        return QStringLiteral("fallback");
    if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
        return QStringLiteral("other");
    // Decoding may shift the channels slightly, so nearly equal ones count as grey: (128, 131,
    // 126) differs by 3 and 5 and is a frame. Plain black or white would count as one too.
    if (qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8)
        return QStringLiteral("frame");
    return QStringLiteral("unknown");
}

// One channel is enough for a grey picture; callers first make sure that a video frame is showing.
int greyOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2).red();
}

// The file format follows from the path's suffix, and an empty result means the image could not be
// written.
QString writeImage(const QString &path, QColor colour, QSize size = {64, 48})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path) ? path : QString();
}

// How many receivers a signal of any object has. QObject::receivers is protected; a subclass may
// name it, and the member pointer it yields is called on the object as the QObject it is, so no
// object is ever taken for a class it is not.
struct ReceiverPeek : QObject
{
    // The signal must be given through SIGNAL(), because QObject::receivers looks it up by that
    // text form.
    static int count(const QObject *object, const char *signal)
    {
        return (object->*&ReceiverPeek::receivers)(signal);
    }
};

struct Rig
{
    explicit Rig(const QString &fallback)
    {
        // The window stays unshown: offscreen there is no OpenGL to put the widget on screen,
        // and the controller needs only its area and what it was handed.
        window.resize(232, 152);
        widget.resize(216, 136);
        widget.show();
        controller.SetVideoWidget(&widget);
        // The path is copied into the provider, which gives the same fallback for whatever
        // language it is asked for.
        controller.SetFallbackProvider([fallback](const QString &) { return fallback; });
        controller.SetLanguage(QStringLiteral("en_US"));
        // Collects each announcement in order, repeats included, so tests can compare the whole
        // sequence and not just the final state.
        QObject::connect(&controller, &BackgroundMediaControl::VideoStateChanged,
                         [this](bool has, bool play) { states.append({has, play}); });
    }

    QString shown() const { return kindOf(widget.currentFrame()); }
    // Keeps only the background media events, in the order they were recorded; other categories do
    // not disturb the counts.
    QList<RecordingEventSink::Event> media() const
    {
        QList<RecordingEventSink::Event> out;
        for (const auto &e : sink.events())
            if (e.params.value(QStringLiteral("category")) == QLatin1String("bg_media"))
                out.append(e);
        return out;
    }
    QStringList subCategories() const
    {
        QStringList out;
        for (const auto &e : media())
            out.append(e.params.value(QStringLiteral("sub_category")).toString());
        return out;
    }
    bool waitForFrame()
    {
        // Runs the event loop while waiting, which lets frames from the decoder reach the widget.
        // It returns at once if a frame is already showing.
        return QTest::qWaitFor([this] { return shown() == QLatin1String("frame"); }, 10000);
    }

    QList<State> states; // before the controller: its destructor still announces the stop
    // Members are destroyed in reverse order, so the controller goes first, while the widget, log
    // and sink it works with still exist. The widget goes before its parent window and so is not
    // deleted twice.
    RecordingEventSink sink;
    MessageLog log;
    QWidget window;
    BackgroundVideoWidget widget{&window};
    BackgroundMediaController controller;
};

// Leaves stillLocal unset, so a paused video made from this record shows the fallback picture;
// tests that want a still add it themselves.
MainThumbnail videoRecord(const QString &path, bool loop = true)
{
    MainThumbnail record;
    record.type = QStringLiteral("video");
    record.local = path;
    record.loop = loop;
    return record;
}

} // namespace

class tst_BackgroundMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageRecord_data();
    void imageRecord();
    void videoPlays();
    void missingVideo();
    void minimizeAndRestore();
    void userPauseIsNotUndone();
    void pauseBeforeFirstFrameIsIgnored();
    void clipWithoutLoopFinishes();
    void unreadableVideo();
    void staleDecodeError();
    void sameVideo_data();
    void sameVideo();
    void noWidget();
    void normalizeReason_data();
    void normalizeReason();
    void normalizeLanguage_data();
    void normalizeLanguage();
    void normalizeDecodeError_data();
    void normalizeDecodeError();
    void quickImagesAndCache();
    void failedStillRetriesFallback();
    void otherFailedImageKeepsScreen();
    void largeJpegFitted();
    void largeJpegFittedScaled();
    void togglesKeepOneConnection();

private:
    QTemporaryDir m_dir;
    QString m_clip, m_still, m_fallback, m_other, m_text;
};

void tst_BackgroundMedia::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // A failure here ends the whole run, since the video tests depend on this clip.
    m_clip = VideoClipMaker(m_dir.path()).greyRamp(&error);
    QVERIFY2(!m_clip.isEmpty(), qPrintable(error));
    m_still = writeImage(m_dir.filePath("still.png"), Qt::red);
    m_fallback = writeImage(m_dir.filePath("fallback.png"), Qt::blue);
    m_other = writeImage(m_dir.filePath("other.png"), Qt::green);
    // The file exists and has a video suffix but holds plain text, so it passes a check for
    // existence and fails only when read. It also serves as an unreadable image.
    m_text = m_dir.filePath("notes.mp4");
    QFile text(m_text);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is not a video\n");
}

void tst_BackgroundMedia::imageRecord_data()
{
    QTest::addColumn<bool>("emptyLocal");
    QTest::addColumn<bool>("fallbackFlag");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("event");
    // The fallback flag changes only the event's name, while an empty local path changes only the
    // picture.
    QTest::newRow("image") << false << false << "still" << "bg_image_load";
    QTest::newRow("fallback flag") << false << true << "still" << "fallback_image_load";
    QTest::newRow("empty local") << true << false << "fallback" << "bg_image_load";
}

void tst_BackgroundMedia::imageRecord()
{
    QFETCH(bool, emptyLocal);
    QFETCH(bool, fallbackFlag);
    QFETCH(QString, shown);
    QFETCH(QString, event);
    Rig rig(m_fallback);
    MainThumbnail record;
    record.local = emptyLocal ? QString() : m_still;
    record.fallback = fallbackFlag;
    rig.controller.SetSource(record, QStringLiteral("t1"));
    QTRY_COMPARE(rig.shown(), shown);
    QCOMPARE(rig.subCategories(), QStringList{event});
    // An image record announces a single state, no video and not playing.
    QCOMPARE(rig.states, (QList<State>{{false, false}}));
}

void tst_BackgroundMedia::videoPlays()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_clip), QStringLiteral("t1"));
    // Checked without waiting: until a first frame arrives the controller reports no video.
    QCOMPARE(rig.states.last(), State(false, false));
    QVERIFY(rig.waitForFrame());
    QTRY_COMPARE(rig.states.last(), State(true, true));
    // The start announces "no video" twice before the first frame turns both flags on, and the
    // exact list would also catch an extra announcement.
    QCOMPARE(rig.states, (QList<State>{{false, false}, {false, false}, {true, true}}));
    const auto events = rig.media();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].params.value("sub_category").toString(), QStringLiteral("bg_video_play"));
    QCOMPARE(events[0].params.value("lang").toString(), QStringLiteral("en_US"));
    // The event carries the MD5 of the UTF-8 path in hex, not the path itself.
    QCOMPARE(events[0].params.value("path_hash").toString(),
             QString::fromLatin1(QCryptographicHash::hash(m_clip.toUtf8(), QCryptographicHash::Md5).toHex()));
    QVERIFY(rig.log.contains("[Background|VideoFirstFrame] traceId=t1"));
}

void tst_BackgroundMedia::missingVideo()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_dir.filePath("absent.mp4")), QStringLiteral("t1"));
    QTRY_COMPARE(rig.shown(), QStringLiteral("fallback"));
    QCOMPARE(rig.states.last(), State(false, false));
    // A missing file gives one event that already holds the reason, unlike an unreadable one,
    // which gives a second event later.
    QCOMPARE(rig.subCategories(), QStringList{"bg_video_play"});
    QCOMPARE(rig.media()[0].params.value("reason").toString(), QStringLiteral("missing"));
    QVERIFY(rig.log.contains("reason=missing fallback=bundled local="));
}

void tst_BackgroundMedia::minimizeAndRestore()
{
    Rig rig(m_fallback);
    MainThumbnail record = videoRecord(m_clip);
    // With a still in the record, pausing shows that picture instead of the fallback.
    record.stillLocal = m_still;
    rig.controller.SetSource(record, QStringLiteral("t1"));
    QVERIFY(rig.waitForFrame());
    rig.controller.Pause(QStringLiteral("minimize"));
    QCOMPARE(rig.states.last(), State(true, false));
    QTRY_COMPARE(rig.shown(), QStringLiteral("still"));
    // The frame the decoder had in hand when paused comes after the pause, and stays unshown.
    FFmpegVideoDecoder *decoder = rig.controller.videoDecoder();
    QImage late(rig.widget.size(), QImage::Format_ARGB32);
    late.fill(QColor(128, 128, 128));
    // Sent with the current generation, so a check for stale generations cannot refuse it; only
    // the paused state can. Its grey would make shown() return "frame" if it got through.
    emit decoder->FrameReady(late, decoder->CurrentGeneration());
    QCoreApplication::processEvents();
    QCOMPARE(rig.shown(), QStringLiteral("still"));
    QCOMPARE(rig.subCategories().last(), QStringLiteral("bg_video_pause"));
    QCOMPARE(rig.media().last().params.value("reason").toString(), QStringLiteral("minimize"));
    rig.controller.Resume(QStringLiteral("restore"));
    // Resuming reports playing at once, before a new frame has replaced the still.
    QCOMPARE(rig.states.last(), State(true, true));
    QCOMPARE(rig.subCategories().last(), QStringLiteral("bg_video_resume"));
    QVERIFY(rig.waitForFrame());
}

void tst_BackgroundMedia::userPauseIsNotUndone()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_clip), QStringLiteral("t1"));
    QVERIFY(rig.waitForFrame());
    rig.controller.Pause(QStringLiteral("topbar"));
    // The second pause must not take over from the user's: a restore undoes a minimize pause, but
    // here the clip was already paused from the top bar.
    rig.controller.Pause(QStringLiteral("minimize"));
    rig.controller.Resume(QStringLiteral("restore"));
    QVERIFY(rig.log.contains("resume skipped"));
    QCOMPARE(rig.states.last(), State(true, false));
    QTRY_COMPARE(rig.shown(), QStringLiteral("fallback"));
    // Cleared so that the comparison at the end sees only the states of the replay.
    rig.states.clear();
    rig.controller.TogglePlayPause(QStringLiteral("topbar"));
    QVERIFY(rig.log.contains("play from start"));
    QVERIFY(rig.waitForFrame());
    // The frame must be the clip's first within 3 grey levels, which shows that playback began
    // again and did not go on from where it was paused.
    QVERIFY(qAbs(greyOf(rig.widget.currentFrame()) - VideoClipMaker::greyLevel(0)) <= 3);
    QTRY_COMPARE(rig.states, (QList<State>{{false, false}, {true, true}}));
}

void tst_BackgroundMedia::pauseBeforeFirstFrameIsIgnored()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_clip), QStringLiteral("t1"));
    // No frame has arrived yet, so there is nothing to pause: no pause event is recorded and the
    // start goes on to play normally.
    rig.controller.Pause(QStringLiteral("minimize"));
    QCOMPARE(rig.states.last(), State(false, false));
    QCOMPARE(rig.subCategories(), QStringList{"bg_video_play"});
    QVERIFY(rig.waitForFrame());
    QTRY_COMPARE(rig.states.last(), State(true, true));
}

void tst_BackgroundMedia::clipWithoutLoopFinishes()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_clip, false), QStringLiteral("t1"));
    QVERIFY(rig.waitForFrame());
    // At its end the clip still counts as present but no longer as playing; the longer limit
    // leaves time for it to run through.
    QTRY_VERIFY_WITH_TIMEOUT(rig.states.last() == State(true, false), 15000);
    QCOMPARE(rig.shown(), QStringLiteral("frame"));
    // Frames count from 0, so the last one has index kGreyRampFrames - 1. It stays on screen
    // instead of giving way to the fallback.
    QVERIFY(qAbs(greyOf(rig.widget.currentFrame())
                 - VideoClipMaker::greyLevel(VideoClipMaker::kGreyRampFrames - 1)) <= 3);
    // A restore must not start a finished clip again; only the user's toggle below does that.
    rig.controller.Resume(QStringLiteral("restore"));
    QVERIFY(rig.log.contains("resume skipped"));
    rig.states.clear();
    rig.controller.TogglePlayPause(QStringLiteral("topbar"));
    QTRY_COMPARE(rig.states, (QList<State>{{false, false}, {true, true}}));
}

void tst_BackgroundMedia::unreadableVideo()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_text), QStringLiteral("t1"));
    QTRY_COMPARE(rig.shown(), QStringLiteral("fallback"));
    // The first event marks the start and the second reports the failure, which is known only once
    // the decoder has tried to open the file.
    QTRY_COMPARE(rig.subCategories(), (QStringList{"bg_video_play", "bg_video_play"}));
    QCOMPARE(rig.media().last().params.value("reason").toString(), QStringLiteral("open_fail"));
    QCOMPARE(rig.states.last(), State(false, false));
}

void tst_BackgroundMedia::staleDecodeError()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_clip), QStringLiteral("t1"));
    QVERIFY(rig.waitForFrame());
    // One below the current generation, as an error left over from an earlier playback would
    // carry.
    const quint64 old = rig.controller.videoDecoder()->CurrentGeneration() - 1;
    rig.sink.clear();
    const auto statesBefore = rig.states;
    // Called by name on the same thread, so the slot runs before invokeMethod returns and the
    // checks need no waiting. The call gives false if no such slot exists.
    QVERIFY(QMetaObject::invokeMethod(&rig.controller, "OnDecodeError",
                                      Q_ARG(QString, QStringLiteral("read_failed")), Q_ARG(quint64, old)));
    QVERIFY(rig.log.contains("ignore stale decode error:"));
    QCOMPARE(rig.states, statesBefore);
    QVERIFY(rig.media().isEmpty());
}

void tst_BackgroundMedia::sameVideo_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("playing") << "playing" << false;
    QTest::newRow("paused") << "paused" << false;
    QTest::newRow("finished") << "finished" << false;
    // Only a video that has not yet shown a frame is started again; a playing, paused or finished
    // one is left as it is.
    QTest::newRow("starting") << "starting" << true;
}

void tst_BackgroundMedia::sameVideo()
{
    QFETCH(QString, state);
    QFETCH(bool, restarts);
    Rig rig(m_fallback);
    // Looping is turned off only for the finished case, which could not reach its end otherwise.
    const MainThumbnail record = videoRecord(m_clip, state != QLatin1String("finished"));
    rig.controller.SetSource(record, QStringLiteral("t1"));
    if (state != QLatin1String("starting"))
        QVERIFY(rig.waitForFrame());
    if (state == QLatin1String("paused"))
        rig.controller.Pause(QStringLiteral("topbar"));
    if (state == QLatin1String("finished"))
        QTRY_VERIFY_WITH_TIMEOUT(rig.states.last() == State(true, false), 15000);
    // Taken just before the second SetSource, so a changed generation means the decoder was
    // started again.
    const quint64 generation = rig.controller.videoDecoder()->CurrentGeneration();
    rig.controller.SetSource(record, QStringLiteral("t2"));
    QCOMPARE(rig.log.contains("result=same_video"), !restarts);
    QCOMPARE(rig.controller.videoDecoder()->CurrentGeneration() != generation, restarts);
}

void tst_BackgroundMedia::noWidget()
{
    MessageLog log;
    BackgroundMediaController controller;
    controller.SetSource(videoRecord(m_clip), QStringLiteral("t1"));
    QVERIFY(log.contains("result=no_widget"));
    // The generation is still 0, so the decoder was not started for a controller without a widget.
    QCOMPARE(controller.videoDecoder()->CurrentGeneration(), quint64(0));
}

void tst_BackgroundMedia::normalizeReason_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("normal");
    for (const char *r : {"minimize", "suspend", "resume", "topbar", "restore"})
        QTest::newRow(r) << r << r;
    // Matching is case-sensitive: "Minimize" is not the known "minimize" and becomes "other".
    QTest::newRow("other") << "Minimize" << "other";
    QTest::newRow("empty") << "" << "other";
}

void tst_BackgroundMedia::normalizeReason()
{
    QFETCH(QString, raw);
    QFETCH(QString, normal);
    QCOMPARE(BackgroundMediaController::NormalizeReason(raw), normal);
}

void tst_BackgroundMedia::normalizeLanguage_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("normal");
    for (const char *l : {"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR", "th_TH", "fr_FR", "de_DE",
                          "es_LA", "ru_RU"})
        QTest::newRow(l) << l << l;
    // A well-formed code outside the list is treated like an empty one and becomes "other".
    QTest::newRow("other") << "pt_BR" << "other";
    QTest::newRow("empty") << "" << "other";
}

void tst_BackgroundMedia::normalizeLanguage()
{
    QFETCH(QString, raw);
    QFETCH(QString, normal);
    QCOMPARE(BackgroundMediaController::NormalizeLanguage(raw), normal);
}

void tst_BackgroundMedia::normalizeDecodeError_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("normal");
    QTest::newRow("missing") << "missing" << "missing";
    QTest::newRow("open_failed") << "open_failed" << "open_fail";
    QTest::newRow("find_stream_info_failed") << "find_stream_info_failed" << "open_fail";
    QTest::newRow("no_video_stream") << "no_video_stream" << "unsupported";
    QTest::newRow("decoder_open_failed") << "decoder_open_failed" << "unsupported";
    // Known failures after opening and unknown texts share one result, so a new decoder error
    // falls under decode_error until it gets a mapping.
    for (const char *r : {"decoder_alloc_failed", "alloc_failed", "read_failed", "seek_failed",
                          "send_packet_failed", "sws_context_failed", "something_else"})
        QTest::newRow(r) << r << "decode_error";
}

void tst_BackgroundMedia::normalizeDecodeError()
{
    QFETCH(QString, raw);
    QFETCH(QString, normal);
    QCOMPARE(BackgroundMediaController::NormalizeDecodeError(raw), normal);
}

void tst_BackgroundMedia::quickImagesAndCache()
{
    Rig rig(m_fallback);
    MainThumbnail first;
    first.local = m_still;
    MainThumbnail second;
    second.local = m_other;
    rig.controller.SetSource(first, QStringLiteral("t1"));
    // Set before the event loop runs again, so the first image's result arrives when its
    // generation 1 is already out of date and must be dropped, not shown over the second.
    rig.controller.SetSource(second, QStringLiteral("t2"));
    QTRY_VERIFY(rig.log.contains("result=stale_or_no_widget generation=1"));
    QTRY_COMPARE(rig.shown(), QStringLiteral("other"));
    rig.controller.SetSource(second, QStringLiteral("t3"));
    // A cached image is shown within the call itself, so neither check waits.
    QVERIFY(rig.log.contains("result=cache_hit"));
    QCOMPARE(rig.shown(), QStringLiteral("other"));
}

void tst_BackgroundMedia::failedStillRetriesFallback()
{
    Rig rig(m_fallback);
    MainThumbnail record = videoRecord(m_clip);
    // The still cannot be decoded, which goes unnoticed while the video plays and shows up when
    // pausing asks for it.
    record.stillLocal = m_text;
    rig.controller.SetSource(record, QStringLiteral("t1"));
    QVERIFY(rig.waitForFrame());
    rig.controller.Pause(QStringLiteral("minimize"));
    QTRY_VERIFY(rig.log.contains("result=load_failed"));
    QVERIFY(rig.log.contains("retryFallback=true"));
    QTRY_COMPARE(rig.shown(), QStringLiteral("fallback"));
}

void tst_BackgroundMedia::otherFailedImageKeepsScreen()
{
    Rig rig(m_fallback);
    MainThumbnail good;
    good.local = m_other;
    rig.controller.SetSource(good, QStringLiteral("t1"));
    QTRY_COMPARE(rig.shown(), QStringLiteral("other"));
    MainThumbnail bad;
    bad.local = m_text;
    rig.controller.SetSource(bad, QStringLiteral("t2"));
    // A failed ordinary image does not fall back: the picture already on screen stays, unlike the
    // failed still of a paused video.
    QTRY_VERIFY(rig.log.contains("retryFallback=false"));
    QCOMPARE(rig.shown(), QStringLiteral("other"));
}

void tst_BackgroundMedia::largeJpegFitted()
{
    const QString big = writeImage(m_dir.filePath("big.jpg"), Qt::red, {4000, 3000});
    QVERIFY(!big.isEmpty());
    Rig rig(m_fallback);
    // The window's native handle gives the widget its screen's device ratio; it stays unshown.
    rig.window.winId();
    MainThumbnail record;
    record.local = big;
    rig.controller.SetSource(record, QStringLiteral("t1"));
    QTRY_COMPARE(rig.shown(), QStringLiteral("still"));
    const qreal ratio = rig.widget.devicePixelRatioF();
    const QSize area = rig.widget.availableRect().size();
    // The target is in device pixels. For an area of 216 by 136 at ratio 1, a 4:3 picture is
    // limited by the height and becomes 181 by 136; at ratio 2 it becomes 362 by 272.
    const QSize target(qRound(area.width() * ratio), qRound(area.height() * ratio));
    QCOMPARE(rig.widget.currentFrame().size(), QSize(4000, 3000).scaled(target, Qt::KeepAspectRatio));
    // Makes sure that the scaled run really has a ratio of 2 and does not pass unscaled.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(ratio, 2.0);
}

void tst_BackgroundMedia::largeJpegFittedScaled()
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QSKIP("already running scaled");
    // The screen's scale is fixed at start-up, so the scaled case runs in a child of this program.
    QProcess child;
    // Starts from this process's own environment, so the child keeps settings such as the Qt
    // platform and differs only in the scale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("largeJpegFitted")});
    QVERIFY(child.waitForFinished(60000));
    // A crash shows in the exit status and failed checks in the exit code. On failure the last
    // 2000 bytes of the child's merged output become the message.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAll().right(2000).constData());
}

void tst_BackgroundMedia::togglesKeepOneConnection()
{
    Rig rig(m_fallback);
    rig.controller.SetSource(videoRecord(m_clip), QStringLiteral("t1"));
    QVERIFY(rig.waitForFrame());
    // Each round pauses and plays again, then waits until playback is reported, so the next round
    // starts from a running video.
    for (int i = 0; i < 3; ++i) {
        rig.controller.TogglePlayPause(QStringLiteral("topbar"));
        rig.controller.TogglePlayPause(QStringLiteral("topbar"));
        QTRY_COMPARE(rig.states.last(), State(true, true));
    }
    const QObject *decoder = rig.controller.videoDecoder();
    // Were each play to connect again without disconnecting, the count would grow with the rounds
    // and each frame would be handled several times.
    QCOMPARE(ReceiverPeek::count(decoder, SIGNAL(FrameReady(QImage,quint64))), 1);
    QCOMPARE(ReceiverPeek::count(decoder, SIGNAL(ErrorOccurred(QString,quint64))), 1);
    QCOMPARE(ReceiverPeek::count(decoder, SIGNAL(PlaybackFinished(quint64))), 1);
}

// With QtWidgets in use this creates a QApplication, which the widgets in Rig need.
QTEST_MAIN(tst_BackgroundMedia)
#include "tst_backgroundmedia.moc"

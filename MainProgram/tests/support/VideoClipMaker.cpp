/*
 * Makes test clips by running the ffmpeg program, from generated raw frames or from ffmpeg's own
 * lavfi sources. The makers build a path in the folder, pass their arguments to runFfmpeg and
 * return the path only on success. Failures travel up through *error, which is written only then,
 * so callers must pass a valid pointer. File names are fixed per maker, or per size and rate, and
 * ffmpeg overwrites, so a repeated call replaces the earlier file.
 */
#include "VideoClipMaker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString ffmpegProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Writes headerless RGB frames back to back. At 64x36 a frame is 64 * 36 * 3 = 6912 bytes, and 20
// frames make 138240.
bool writeRgbRamp(const QString &path, QSize size, int frames)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    for (int n = 0; n < frames; ++n) {
        // The level must fit in one byte. The last frame of the ramp, 19, gives 10 + 12 * 19 =
        // 238; frame 21 would already give 262 and wrap.
        const QByteArray frame(frameBytes, char(VideoClipMaker::greyLevel(n)));
        if (file.write(frame) != frameBytes)
            return false;
    }
    return true;
}

} // namespace

VideoClipMaker::VideoClipMaker(QString folder)
    : m_folder(std::move(folder))
{
}

QString VideoClipMaker::pathOf(const QString &name) const
{
    return QDir(m_folder).filePath(name);
}

bool VideoClipMaker::ffmpegAvailable()
{
    return !ffmpegProgram().isEmpty();
}

// Blocks until ffmpeg ends or timeoutMs has passed. The process object is local, so a run that is
// still going after the timeout is killed when it is destroyed.
bool VideoClipMaker::runFfmpeg(const QStringList &arguments, QString *error, int timeoutMs)
{
    const QString program = ffmpegProgram();
    if (program.isEmpty()) {
        *error = QStringLiteral("ffmpeg is not installed");
        return false;
    }
    QProcess process;
    // ffmpeg reports its errors on standard error; merging the channels lets readAll pick them up
    // for the message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                       QStringLiteral("-loglevel"), QStringLiteral("error"),
                                       QStringLiteral("-y")}
                               + arguments);
    // waitForFinished also returns false when the program could not start. The two-string arg call
    // fills both markers in one pass, so percent signs in the arguments are left alone.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg %1 failed: %2")
                     .arg(arguments.join(u' '), QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}

QString VideoClipMaker::greyRamp(QString *error) const
{
    const QString raw = pathOf(QStringLiteral("grey_ramp.rgb"));
    const QString clip = pathOf(QStringLiteral("grey_ramp.mkv"));
    const QSize size = greyRampSize();
    if (!writeRgbRamp(raw, size, kGreyRampFrames)) {
        *error = QStringLiteral("cannot write ") + raw;
        return {};
    }
    // Raw video has no header, so pixel format, size and rate must stand before -i to describe the
    // input. FFV1 is lossless, so the encoder itself adds no error to the greys.
    const bool made = runFfmpeg({QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                 QStringLiteral("-pixel_format"), QStringLiteral("rgb24"),
                                 QStringLiteral("-video_size"),
                                 QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                 QStringLiteral("-framerate"), QString::number(kGreyRampFps),
                                 QStringLiteral("-i"), raw, QStringLiteral("-c:v"),
                                 QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"),
                                 QStringLiteral("yuv420p"), clip},
                                error);
    // The raw frames are only an intermediate and go away whether or not the encoding worked.
    QFile::remove(raw);
    return made ? clip : QString();
}

QString VideoClipMaker::translucentClip(QString *error) const
{
    const QString clip = pathOf(QStringLiteral("translucent.mkv"));
    const QSize size = greyRampSize();
    // Rate 10 for a duration of 1 second yields the 10 frames.
    const QString source =
        QStringLiteral("color=c=0x3080c0:size=%1x%2:rate=10:duration=1").arg(size.width()).arg(size.height());
    // The colour source has no alpha of its own: it is given one before the conversion.
    const QString alpha = QStringLiteral("format=rgba,colorchannelmixer=aa=%1,format=yuva420p")
                              .arg(kHalfAlpha / 255.0, 0, 'f', 4);
    // The filter scales an opaque alpha of 255 by 128 / 255, written as 0.5020, which comes back
    // to 128.
    const bool made = runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                 QStringLiteral("-vf"), alpha, QStringLiteral("-c:v"),
                                 QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuva420p"), clip},
                                error);
    return made ? clip : QString();
}

QString VideoClipMaker::twoSizeTransportStream(QString *error) const
{
    const QString joined = pathOf(QStringLiteral("two_sizes.ts"));
    QByteArray bytes;
    // A transport stream is a run of self-contained packets, so the segments can be appended as
    // plain bytes. The order of this list is the order of the sizes in the joined stream.
    for (const QString &size : {QStringLiteral("64x36"), QStringLiteral("96x54")}) {
        const QString segment = pathOf(QStringLiteral("segment_%1.ts").arg(size));
        if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=%1:rate=10:duration=1").arg(size),
                        QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
                        QStringLiteral("-f"), QStringLiteral("mpegts"), segment},
                       error))
            return {};
        QFile file(segment);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + segment;
            return {};
        }
        bytes += file.readAll();
    }
    QFile out(joined);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write ") + joined;
        return {};
    }
    return joined;
}

QString VideoClipMaker::soundOnly(QString *error) const
{
    return sound(QStringLiteral("sound_only.mka"), error);
}

QString VideoClipMaker::soundOnlyWav(QString *error) const
{
    return sound(QStringLiteral("sound_only.wav"), error);
}

QString VideoClipMaker::sound(const QString &name, QString *error) const
{
    const QString clip = pathOf(name);
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
                    QStringLiteral("pcm_s16le"), clip},
                   error))
        return {};
    return clip;
}

// Width and height must be even for libx264 with yuv420p. The length is not part of the file name,
// so calls that differ only in seconds write to the same path. Encoding gets ten minutes (600000
// ms) instead of the default two, as size and length are up to the caller.
QString VideoClipMaker::h264TestPattern(QSize size, int fps, int seconds, QString *error) const
{
    const QString clip = pathOf(QStringLiteral("pattern_%1x%2_%3fps.mp4")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(fps));
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(fps)
                        .arg(seconds),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), clip},
                   error, 600000))
        return {};
    return clip;
}

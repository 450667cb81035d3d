#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// Makes small video and sound files with Debian's ffmpeg tool, in a folder the test owns.
// Each maker returns the file's path, or an empty string with the reason in *error.
class VideoClipMaker
{
public:
    explicit VideoClipMaker(QString folder);

    // 64x36 at 10 fps, 20 frames of FFV1 in Matroska; frame n is a flat grey of
    // greyLevel(n) in every channel.
    QString greyRamp(QString *error) const;
    static int greyLevel(int frame) { return 10 + 12 * frame; }
    static constexpr int kGreyRampFrames = 20;
    static constexpr int kGreyRampFps = 10;
    static QSize greyRampSize() { return {64, 36}; }

    // 64x36 at 10 fps, 10 frames of FFV1 (yuva420p) in Matroska: a flat colour whose alpha is
    // kHalfAlpha, as a clip with transparency.
    QString translucentClip(QString *error) const;
    static constexpr int kHalfAlpha = 128;

    // Two MPEG-TS segments of MPEG-2 video, 64x36 then 96x54, each 10 frames at 10 fps,
    // joined byte for byte: one stream whose frame size changes in the middle.
    QString twoSizeTransportStream(QString *error) const;

    // One second of PCM sound and no video, in Matroska (a container the decoder opens), and
    // the same as a WAV file (a container it refuses).
    QString soundOnly(QString *error) const;
    QString soundOnlyWav(QString *error) const;

    // A clip of the given size, rate and length from ffmpeg's test pattern, in H.264 (libx264,
    // yuv420p) in MP4.
    QString h264TestPattern(QSize size, int fps, int seconds, QString *error) const;

    // Runs ffmpeg with the arguments (quiet, overwriting); true on exit code 0.
    static bool runFfmpeg(const QStringList &arguments, QString *error, int timeoutMs = 120000);
    static bool ffmpegAvailable();

private:
    QString sound(const QString &name, QString *error) const;
    QString pathOf(const QString &name) const;

    QString m_folder;
};

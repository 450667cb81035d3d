#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct FFmpegDecodeJob;
class FFmpegVideoDecoder;
class VideoPacingClock;
class VideoPlanes;

// One decoding run of a job on its worker thread: opens the file, decodes the best video
// stream, converts each frame to the display size, paces the frames with the clock and posts
// them, an error or the end of playback to the job's decoder. Everything here belongs to the
// worker thread; only the job is shared.
class FFmpegDecodeRun
{
public:
    FFmpegDecodeRun(std::shared_ptr<FFmpegDecodeJob> job, VideoPacingClock &clock);
    ~FFmpegDecodeRun();
    FFmpegDecodeRun(const FFmpegDecodeRun &) = delete;
    FFmpegDecodeRun &operator=(const FFmpegDecodeRun &) = delete;

    // The whole run; returns when the job ends (error, end of playback or cancellation).
    void DecodeLoop();

    // Frames converted and handed on for delivery (whether or not anyone received them).
    int presentedFrames() const { return m_presentedFrames; }

    // Milliseconds between frames for a stream's average frame rate; 30 frames a second when
    // either part is not positive.
    static double FrameIntervalMs(int numerator, int denominator);

    // The largest converted-frame buffer the scaler is rebuilt for, in bytes.
    static constexpr unsigned kMaxFrameBytes = 268435392u; // 256 MiB less 64 bytes

private:
    bool OpenInput();
    bool OpenDecoder();
    void PlayLoop();
    bool ReadOnePacket();
    bool AtEndOfFile();
    bool DecodePacket();
    void ReceiveFrames();
    void PresentFrame(AVFrame *frame);
    // The picture handed on as its planes (the job wants them and the layout allows).
    void PresentPlanes(AVFrame *frame);
    // A picture of the output size scaled from the frame in its own layout, as a reference
    // of the receiver's own to one of this run's frames.
    AVFrame *ScaledPlanes(const AVFrame *frame);
    // One of this run's scaled frames that nobody else holds any more, or a new one.
    AVFrame *FreeScaledFrame();
    void FreeScaledFrames();
    bool RebuildScaler(QSize outputSize);
    // An image of the output size that nobody else holds any more (the receiver let go of
    // it), or a new one: frames are converted straight into it and posted without a copy.
    QImage *FreeOutputImage();
    QSize OutputSizeFor(QSize target) const;
    void WaitUntilDue();
    void FreeAll();

    void PostError(const QString &reason);
    void PostFinished();
    void PostFrame(const QImage &image);
    void PostPlanes(const VideoPlanes &planes);
    void PostToMailbox(const std::function<void(FFmpegVideoDecoder *, quint64)> &emitPicture);
    bool BeginDelivery();
    void EndDelivery();

    std::shared_ptr<FFmpegDecodeJob> m_job;
    VideoPacingClock &m_clock;
    QByteArray m_pathUtf8;

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_decoded = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scaler = nullptr;
    // The conversion is set up for the current source and output (planes at the source's
    // size need no scaler at all).
    bool m_scalerReady = false;
    // This source's pictures go out as their planes.
    bool m_outputPlanes = false;
    int m_streamIndex = -1;

    // The format and size the scaler was built for, its output and the images frames are
    // converted into.
    AVPixelFormat m_sourceFormat = AV_PIX_FMT_NONE;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_outputLineBytes = 0;
    // ARGB32 where the source has an alpha channel; RGB32 (the scaler writes an opaque alpha)
    // where it has none, which painting copies instead of blending.
    QImage::Format m_outputFormat = QImage::Format_ARGB32;
    QList<QImage> m_outputImages;
    // The frames scaled planes are made in, in the same way as the images.
    QList<AVFrame *> m_scaledFrames;

    double m_intervalMs = 0.0;
    double m_nextDueMs = 0.0;
    int m_presentedFrames = 0;
};

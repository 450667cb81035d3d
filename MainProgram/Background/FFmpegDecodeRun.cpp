#include "Background/FFmpegDecodeRun.h"

#include "Background/FFmpegDecodeJob.h"
#include "Background/FFmpegLibraries.h"
#include "Background/FFmpegVideoDecoder.h"
#include "Background/VideoPacingClock.h"
#include "Background/VideoPlanes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSizeF>

#include <algorithm>
#include <atomic>

// FFmpeg's BGRA is QImage::Format_ARGB32 (or RGB32) in memory only on little-endian machines.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "converted frames assume little-endian ARGB32");

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr char kTag[] = "[FFmpegVideoDecoder]";
constexpr double kDefaultFps = 30.0;
constexpr unsigned long kPauseSliceMs = 200;
constexpr int kLateFrameIntervals = 3;
constexpr int kBufferPadding = 64;
// Rows start on 64-byte boundaries, which the scaler's vector code writes fastest.
constexpr int kLineAlignment = 64;
// The receiver holds the frame it shows and one may be on its way: a third is free to fill.
constexpr qsizetype kOutputImages = 3;

void FreeImageBuffer(void *buffer)
{
    av_free(buffer);
}

// The path comes from a content template, so it is outside input: only a local file in one of
// the containers template videos come in, never a network protocol, a concatenation, a
// playlist or an image sequence.
constexpr char kProtocolWhitelist[] = "file";
constexpr char kFormatWhitelist[] = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts";

// Makes a blocking open or read return as soon as the job is cancelled.
int InterruptCallback(void *opaque)
{
    return static_cast<FFmpegDecodeJob *>(opaque)->cancelled.load() ? 1 : 0;
}

// Windows raises the system timer resolution to 1 ms for the run so that millisecond waits are
// accurate. Linux condition waits are that accurate already: the scope does nothing.
struct TimerResolutionScope
{
};

// Qt's event queue hands a posted call to the GUI thread under locks that ThreadSanitizer
// cannot see (Qt is not instrumented); these mark that hand-over for it and are nothing in any
// other build.
void MarkHandOver([[maybe_unused]] void *object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(object);
#endif
}

void MarkTakeOver([[maybe_unused]] void *object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(object);
#endif
}

} // namespace

FFmpegDecodeRun::FFmpegDecodeRun(std::shared_ptr<FFmpegDecodeJob> job, VideoPacingClock &clock)
    : m_job(std::move(job))
    , m_clock(clock)
    , m_pathUtf8(m_job->path.toUtf8())
{
}

FFmpegDecodeRun::~FFmpegDecodeRun()
{
    FreeAll();
}

double FFmpegDecodeRun::FrameIntervalMs(int numerator, int denominator)
{
    const double fps = numerator > 0 && denominator > 0
        ? static_cast<double>(numerator) / static_cast<double>(denominator)
        : kDefaultFps;
    return 1000.0 / fps;
}

void FFmpegDecodeRun::DecodeLoop()
{
    if (!FFmpegLibraries::load()) {
        PostError(QStringLiteral("decoder_open_failed"));
        return;
    }
    if (!OpenInput() || !OpenDecoder())
        return;

    m_sourceFormat = m_codec->pix_fmt;
    m_sourceWidth = m_codec->width;
    m_sourceHeight = m_codec->height;
    const AVRational rate = m_format->streams[m_streamIndex]->avg_frame_rate;
    m_intervalMs = FrameIntervalMs(rate.num, rate.den);
    m_clock.start();
    m_nextDueMs = 0.0;
    qInfo().noquote() << kTag << "decoding:" << m_job->path << "fps=" << 1000.0 / m_intervalMs
                      << m_sourceWidth << "x" << m_sourceHeight << "pix_fmt="
                      << static_cast<int>(m_sourceFormat);

    {
        [[maybe_unused]] const TimerResolutionScope timerResolution;
        PlayLoop();
        FreeAll();
        qInfo().noquote() << kTag << "stopped:" << m_job->path;
    }
}

bool FFmpegDecodeRun::OpenInput()
{
    m_format = avformat_alloc_context();
    if (!m_format) {
        PostError(QStringLiteral("open_failed"));
        return false;
    }
    m_format->interrupt_callback.callback = InterruptCallback;
    m_format->interrupt_callback.opaque = m_job.get();

    int result = AVERROR(ENOENT);
    if (QFileInfo(m_job->path).isFile()) {
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
        av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
        // On failure FFmpeg frees the context and empties the pointer.
        result = avformat_open_input(&m_format, m_pathUtf8.constData(), nullptr, &options);
        av_dict_free(&options);
    }
    if (result < 0) {
        qWarning().noquote() << kTag << "open_failed:" << m_job->path;
        FreeAll();
        PostError(QStringLiteral("open_failed"));
        return false;
    }

    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        qWarning().noquote() << kTag << "find_stream_info_failed:" << m_job->path;
        FreeAll();
        PostError(QStringLiteral("find_stream_info_failed"));
        return false;
    }
    return true;
}

bool FFmpegDecodeRun::OpenDecoder()
{
    const AVCodec *codec = nullptr;
    m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || !codec) {
        qWarning().noquote() << kTag << "no_video_stream:" << m_job->path;
        FreeAll();
        PostError(QStringLiteral("no_video_stream"));
        return false;
    }

    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec
        || avcodec_parameters_to_context(m_codec, m_format->streams[m_streamIndex]->codecpar) < 0) {
        qWarning().noquote() << kTag << "decoder_alloc_failed:" << m_job->path;
        FreeAll();
        PostError(QStringLiteral("decoder_alloc_failed"));
        return false;
    }
    if (avcodec_open2(m_codec, codec, nullptr) < 0) {
        qWarning().noquote() << kTag << "decoder_open_failed:" << m_job->path;
        FreeAll();
        PostError(QStringLiteral("decoder_open_failed"));
        return false;
    }

    m_decoded = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_decoded || !m_packet) {
        qWarning().noquote() << kTag << "alloc_failed:" << m_job->path;
        FreeAll();
        PostError(QStringLiteral("alloc_failed"));
        return false;
    }
    return true;
}

void FFmpegDecodeRun::PlayLoop()
{
    while (!m_job->cancelled.load()) {
        if (m_job->paused.load() || m_job->held.load()) {
            // The pause moves the whole schedule, so playing on brings no burst of late frames.
            const double pausedAt = m_clock.elapsedMs();
            {
                QMutexLocker locker(&m_job->pacingMutex);
                while ((m_job->paused.load() || m_job->held.load()) && !m_job->cancelled.load()) {
                    // Held, the thread sleeps until the window is back or the job stops (both
                    // wake it under this mutex), so a minimised launcher's decoder never runs.
                    if (m_job->held.load())
                        m_clock.waitUntilWoken(m_job->pacingCondition, m_job->pacingMutex);
                    else
                        m_clock.wait(m_job->pacingCondition, m_job->pacingMutex, kPauseSliceMs);
                }
            }
            m_nextDueMs += m_clock.elapsedMs() - pausedAt;
            continue;
        }
        if (!ReadOnePacket())
            break;
    }
}

bool FFmpegDecodeRun::ReadOnePacket()
{
    const int result = av_read_frame(m_format, m_packet);
    if (result == AVERROR_EOF)
        return AtEndOfFile();
    if (result < 0) {
        qWarning().noquote() << kTag << "read_failed:" << result << m_job->path;
        PostError(QStringLiteral("read_failed"));
        return false;
    }
    if (m_packet->stream_index != m_streamIndex) {
        av_packet_unref(m_packet);
        return true;
    }
    return DecodePacket();
}

bool FFmpegDecodeRun::AtEndOfFile()
{
    avcodec_send_packet(m_codec, nullptr);
    ReceiveFrames();
    if (!m_job->loop.load()) {
        PostFinished();
        return false;
    }
    if (av_seek_frame(m_format, m_streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        qWarning().noquote() << kTag << "seek_failed:" << m_job->path;
        PostError(QStringLiteral("seek_failed"));
        return false;
    }
    // The schedule runs on, so the next round joins the last without a gap.
    avcodec_flush_buffers(m_codec);
    return true;
}

bool FFmpegDecodeRun::DecodePacket()
{
    int result = avcodec_send_packet(m_codec, m_packet);
    while (result == AVERROR(EAGAIN)) {
        if (m_job->cancelled.load())
            break;
        if (avcodec_receive_frame(m_codec, m_decoded) == 0)
            PresentFrame(m_decoded);
        result = avcodec_send_packet(m_codec, m_packet);
    }
    av_packet_unref(m_packet);
    if (result == AVERROR(EAGAIN))
        return false; // cancelled while the decoder was full
    if (result < 0) {
        qWarning().noquote() << kTag << "send_packet_failed:" << result << m_job->path;
        PostError(QStringLiteral("send_packet_failed"));
        return false;
    }
    ReceiveFrames();
    return true;
}

void FFmpegDecodeRun::ReceiveFrames()
{
    while (!m_job->cancelled.load() && avcodec_receive_frame(m_codec, m_decoded) == 0)
        PresentFrame(m_decoded);
}

void FFmpegDecodeRun::PresentFrame(AVFrame *frame)
{
    // More than three intervals behind: dropped before any conversion, and the schedule moves
    // on, so decoding runs ahead until it has caught up.
    if (m_clock.elapsedMs() > m_nextDueMs + kLateFrameIntervals * m_intervalMs) {
        m_nextDueMs += m_intervalMs;
        av_frame_unref(frame);
        return;
    }

    const auto format = static_cast<AVPixelFormat>(frame->format);
    bool rebuild = !m_scalerReady || format != m_sourceFormat || frame->width != m_sourceWidth
        || frame->height != m_sourceHeight;
    if (frame->width > 0 && frame->height > 0 && format != AV_PIX_FMT_NONE) {
        m_sourceFormat = format;
        m_sourceWidth = frame->width;
        m_sourceHeight = frame->height;
    }

    QSize target;
    {
        QMutexLocker locker(&m_job->sizeMutex);
        rebuild = rebuild || m_job->targetSizeChanged;
        if (rebuild) {
            target = m_job->targetSize;
            m_job->targetSizeChanged = false;
        }
    }
    if (rebuild && !RebuildScaler(OutputSizeFor(target))) {
        qWarning().noquote() << kTag << "sws_context_failed:" << m_job->path << "pix_fmt="
                             << static_cast<int>(m_sourceFormat) << m_sourceWidth << "x"
                             << m_sourceHeight;
        PostError(QStringLiteral("sws_context_failed"));
        m_job->cancelled.store(true);
        av_frame_unref(frame);
        return;
    }
    // A frame without a picture of its own cannot go through the scaler built for the last.
    if (format != m_sourceFormat || frame->width != m_sourceWidth
        || frame->height != m_sourceHeight) {
        av_frame_unref(frame);
        return;
    }

    if (m_outputPlanes) {
        PresentPlanes(frame);
        return;
    }

    QImage *output = FreeOutputImage();
    if (!output) {
        av_frame_unref(frame);
        return;
    }
    // bits() of an image only this run holds neither copies nor detaches.
    uint8_t *planes[4] = {output->bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {m_outputLineBytes, 0, 0, 0};
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);

    WaitUntilDue();
    if (m_job->cancelled.load()) {
        av_frame_unref(frame);
        return;
    }
    m_nextDueMs += m_intervalMs;
    ++m_presentedFrames;
    PostFrame(*output);
    av_frame_unref(frame);
}

void FFmpegDecodeRun::PresentPlanes(AVFrame *frame)
{
    // At the output size already, the decoder's own picture goes on: a new reference, no copy;
    // the decoder's pool gives that memory out again only once the receiver let go of it.
    AVFrame *planes = m_scaler ? ScaledPlanes(frame) : av_frame_clone(frame);
    av_frame_unref(frame);
    if (!planes)
        return;
    const VideoPlanes picture = VideoPlanes::adopt(planes);
    if (picture.isNull())
        return;
    WaitUntilDue();
    if (m_job->cancelled.load())
        return;
    m_nextDueMs += m_intervalMs;
    ++m_presentedFrames;
    PostPlanes(picture);
}

AVFrame *FFmpegDecodeRun::ScaledPlanes(const AVFrame *frame)
{
    AVFrame *scaled = FreeScaledFrame();
    if (!scaled)
        return nullptr;
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
    // The receiver gets a reference of its own; until it lets go the frame is not free.
    return av_frame_clone(scaled);
}

AVFrame *FFmpegDecodeRun::FreeScaledFrame()
{
    for (AVFrame *scaled : std::as_const(m_scaledFrames)) {
        // Writable: this run holds the only reference, the receiver's went on its own thread
        // (released and seen through the buffers' atomic reference counts).
        if (av_frame_is_writable(scaled) > 0)
            return scaled;
    }
    AVFrame *scaled = av_frame_alloc();
    if (!scaled)
        return nullptr;
    scaled->format = m_sourceFormat;
    scaled->width = m_outputWidth;
    scaled->height = m_outputHeight;
    if (av_frame_get_buffer(scaled, kLineAlignment) < 0) {
        av_frame_free(&scaled);
        return nullptr;
    }
    // All held (a receiver that keeps pictures): the oldest leaves the set and lives on with
    // whoever holds it.
    if (m_scaledFrames.size() >= kOutputImages) {
        AVFrame *oldest = m_scaledFrames.takeFirst();
        av_frame_free(&oldest);
    }
    m_scaledFrames.append(scaled);
    return scaled;
}

void FFmpegDecodeRun::FreeScaledFrames()
{
    for (AVFrame *scaled : std::as_const(m_scaledFrames)) {
        AVFrame *own = scaled;
        av_frame_free(&own);
    }
    m_scaledFrames.clear();
}

QImage *FFmpegDecodeRun::FreeOutputImage()
{
    for (QImage &image : m_outputImages) {
        if (image.isDetached()) {
            // The receiver's last reference went on its own thread; what it read of the pixels
            // is done before this run writes them again. (ThreadSanitizer does not model fences
            // and cannot see Qt's reference count anyway; its builds go without.)
#if !defined(__SANITIZE_THREAD__)
            std::atomic_thread_fence(std::memory_order_acquire);
#endif
            return &image;
        }
    }
    // All held (a receiver that keeps frames): a new image; the oldest leaves the set and
    // lives on with whoever holds it.
    const qsizetype bytes = qsizetype(m_outputLineBytes) * m_outputHeight + kBufferPadding;
    auto *buffer = static_cast<uchar *>(av_malloc(size_t(bytes)));
    if (!buffer)
        return nullptr;
    if (m_outputImages.size() >= kOutputImages)
        m_outputImages.removeFirst();
    m_outputImages.append(QImage(buffer, m_outputWidth, m_outputHeight, m_outputLineBytes,
                                 m_outputFormat, FreeImageBuffer, buffer));
    return &m_outputImages.last();
}

void FFmpegDecodeRun::WaitUntilDue()
{
    // Stop and Resume wake this wait; Pause does not, so a frame already waiting is still
    // shown on time.
    QMutexLocker locker(&m_job->pacingMutex);
    while (!m_job->cancelled.load()) {
        const double remaining = m_nextDueMs - m_clock.elapsedMs();
        if (remaining <= 0.0)
            break;
        const auto ms = std::max<unsigned long>(1, static_cast<unsigned long>(remaining));
        m_clock.wait(m_job->pacingCondition, m_job->pacingMutex, ms);
    }
}

QSize FFmpegDecodeRun::OutputSizeFor(QSize target) const
{
    if (m_sourceWidth < 1 || m_sourceHeight < 1)
        return {};
    if (!target.isValid() || target.isEmpty())
        return {m_sourceWidth, m_sourceHeight};
    return QSizeF(m_sourceWidth, m_sourceHeight)
        .scaled(QSizeF(target), Qt::KeepAspectRatio)
        .toSize();
}

bool FFmpegDecodeRun::RebuildScaler(QSize outputSize)
{
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_scalerReady = false;

    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(m_sourceFormat);
    if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) || m_sourceWidth < 1
        || m_sourceHeight < 1 || outputSize.width() < 1 || outputSize.height() < 1)
        return false;
    m_outputWidth = outputSize.width();
    m_outputHeight = outputSize.height();

    // Negative results fail too, and a frame with its padding stays within 256 MiB.
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_BGRA, m_outputWidth, m_outputHeight,
                                               kLineAlignment);
    if (static_cast<unsigned>(bytes) > kMaxFrameBytes)
        return false;
    m_outputLineBytes = FFALIGN(m_outputWidth * 4, kLineAlignment);
    m_outputFormat = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Images of the former size stay with whoever holds them.
    m_outputImages.clear();
    FreeScaledFrames();

    // Planes keep their layout and are only scaled, where they need it at all.
    m_outputPlanes = m_job->planes && VideoPlanes::carries(m_sourceFormat);
    if (m_outputPlanes && outputSize == QSize(m_sourceWidth, m_sourceHeight)) {
        m_scalerReady = true;
        return true;
    }
    m_scaler = sws_getContext(m_sourceWidth, m_sourceHeight, m_sourceFormat, m_outputWidth,
                              m_outputHeight, m_outputPlanes ? m_sourceFormat : AV_PIX_FMT_BGRA,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_scalerReady = m_scaler != nullptr;
    return m_scalerReady;
}

void FFmpegDecodeRun::FreeAll()
{
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_scalerReady = false;
    FreeScaledFrames();
    av_frame_free(&m_decoded);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

bool FFmpegDecodeRun::BeginDelivery()
{
    if (m_job->cancelled.load())
        return false;
    m_job->pendingDeliveries.fetch_add(1);
    // Stop sets the flag before it waits for the count: checked again, no delivery slips past
    // a Stop that has already returned.
    if (m_job->cancelled.load()) {
        m_job->pendingDeliveries.fetch_sub(1);
        return false;
    }
    return true;
}

void FFmpegDecodeRun::EndDelivery()
{
    m_job->pendingDeliveries.fetch_sub(1);
}

void FFmpegDecodeRun::PostError(const QString &reason)
{
    if (!BeginDelivery())
        return;
    if (FFmpegVideoDecoder *decoder = m_job->decoder.data()) {
        std::shared_ptr<FFmpegDecodeJob> job = m_job;
        MarkHandOver(job.get());
        QMetaObject::invokeMethod(
            decoder,
            [decoder, job, reason]() {
                MarkTakeOver(job.get());
                emit decoder->ErrorOccurred(reason, job->generation);
            },
            Qt::QueuedConnection);
    }
    EndDelivery();
}

void FFmpegDecodeRun::PostFinished()
{
    if (!BeginDelivery())
        return;
    if (FFmpegVideoDecoder *decoder = m_job->decoder.data()) {
        std::shared_ptr<FFmpegDecodeJob> job = m_job;
        MarkHandOver(job.get());
        QMetaObject::invokeMethod(
            decoder,
            [decoder, job]() {
                MarkTakeOver(job.get());
                emit decoder->PlaybackFinished(job->generation);
            },
            Qt::QueuedConnection);
    }
    EndDelivery();
}

// At most one picture on its way: a busy GUI thread never piles pictures up. The emitter sends
// the picture's signal on the thread the decoder object lives on.
void FFmpegDecodeRun::PostToMailbox(const std::function<void(FFmpegVideoDecoder *, quint64)> &emitPicture)
{
    if (!BeginDelivery())
        return;
    FFmpegVideoDecoder *decoder = m_job->decoder.data();
    if (decoder && !m_job->framePending.exchange(true)) {
        std::shared_ptr<FFmpegDecodeJob> job = m_job;
        MarkHandOver(job.get());
        const bool queued = QMetaObject::invokeMethod(
            decoder,
            [decoder, job, emitPicture]() {
                MarkTakeOver(job.get());
                job->framePending.store(false);
                emitPicture(decoder, job->generation);
            },
            Qt::QueuedConnection);
        if (!queued)
            job->framePending.store(false);
    }
    EndDelivery();
}

void FFmpegDecodeRun::PostFrame(const QImage &image)
{
    PostToMailbox([image](FFmpegVideoDecoder *decoder, quint64 generation) {
        emit decoder->FrameReady(image, generation);
    });
}

void FFmpegDecodeRun::PostPlanes(const VideoPlanes &planes)
{
    PostToMailbox([planes](FFmpegVideoDecoder *decoder, quint64 generation) {
        emit decoder->PlanesReady(planes, generation);
    });
}

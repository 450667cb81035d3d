/*
 * Wraps a decoded AVFrame in shared ownership so that its planes can be read in place. adopt()
 * disposes of the frame either way, wrapping it when it is usable and freeing it when it is not,
 * so the caller must not free that reference afterwards. On a null object the accessors give an
 * empty size, a null plane or a stride of 0, and toImage() converts through swscale for consumers
 * that need RGB.
 */
#include "Background/VideoPlanes.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

void freeFrame(AVFrame *frame)
{
    // av_frame_free() nulls the pointer it is given, here only this function's copy; taking the
    // frame by value is what lets this serve as the shared_ptr's deleter.
    av_frame_free(&frame);
}

} // namespace

bool VideoPlanes::carries(int pixelFormat)
{
    return pixelFormat == AV_PIX_FMT_YUV420P || pixelFormat == AV_PIX_FMT_YUVJ420P;
}

VideoPlanes VideoPlanes::adopt(AVFrame *frame)
{
    VideoPlanes planes;
    if (!frame)
        return planes;
    if (!carries(frame->format) || frame->width < 1 || frame->height < 1 || !frame->data[0] || !frame->data[1]
        || !frame->data[2]) {
        freeFrame(frame);
        return planes;
    }
    planes.frame.reset(frame, freeFrame);
    return planes;
}

QSize VideoPlanes::size() const
{
    return frame ? QSize(frame->width, frame->height) : QSize();
}

const uchar *VideoPlanes::plane(int index) const
{
    return frame && index >= 0 && index < 3 ? frame->data[index] : nullptr;
}

int VideoPlanes::stride(int index) const
{
    return frame && index >= 0 && index < 3 ? frame->linesize[index] : 0;
}

bool VideoPlanes::fullRange() const
{
    return frame && frame->format == AV_PIX_FMT_YUVJ420P;
}

QImage VideoPlanes::toImage() const
{
    if (!frame)
        return {};
    // On a little-endian machine a Format_RGB32 pixel, 0xffRRGGBB, lies in memory as B, G, R, ff,
    // which is the byte order of AV_PIX_FMT_BGRA below.
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // The flags of the decoder's own conversion: at the same size they pick the same converter.
    SwsContext *scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
    if (!scaler)
        return {};
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return image;
}

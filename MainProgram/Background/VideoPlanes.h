#pragma once

#include <QImage>
#include <QMetaType>
#include <QSize>

#include <memory>

struct AVFrame;

// One decoded picture as its three 8-bit planes of 4:2:0 (Y at the picture's size, U and V at
// half its width and height, rounded up), handed on without a copy: the picture's memory
// belongs to the decoder's frame pool, which does not give it out again while any copy of this
// object still holds it. Copies share the picture; the last one releases it, on any thread.
class VideoPlanes
{
public:
    VideoPlanes() = default;
    // Takes the frame over (a reference the caller made for it); a frame of another layout
    // than 8-bit 4:2:0 gives a null object and is freed.
    static VideoPlanes adopt(AVFrame *frame);
    // Whether frames of the FFmpeg pixel format can be shown through these planes.
    static bool carries(int pixelFormat);

    bool isNull() const { return !frame; }
    QSize size() const;
    const uchar *plane(int index) const;
    int stride(int index) const;
    // JPEG ("full") range rather than video range (Y in 16..235): as the converter for the raster
    // surfaces reads the pixel format.
    bool fullRange() const;

    // The picture as the raster surfaces get it from the decoder, converted the same way
    // (RGB32, no scaling); null where the conversion fails.
    QImage toImage() const;

private:
    std::shared_ptr<AVFrame> frame;
};

Q_DECLARE_METATYPE(VideoPlanes)

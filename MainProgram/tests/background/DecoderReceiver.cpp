/*
 * Turns a decoder's four signals into entries of one list, in order of arrival. Each handler fills
 * in the kind and generation and passes the event to keep(), which adds the arrival time and
 * whether the generation was current. The receiver is the context of each connection, so handlers
 * run on its thread and the links end with it. The accepted lists and count() only read what
 * keep() stored.
 */
#include "DecoderReceiver.h"

#include "Background/FFmpegVideoDecoder.h"

#include <QtGlobal>

DecoderReceiver::DecoderReceiver(FFmpegVideoDecoder *decoder)
    : m_decoder(decoder)
{
    m_clock.start();
    // A converted frame and a frame's planes are both a frame; planes keep their picture too.
    const auto keepFrame = [this](quint64 generation, const QImage &frame, const VideoPlanes &planes) {
        DecoderEvent event;
        event.kind = DecoderEvent::Frame;
        event.generation = generation;
        event.planes = planes;
        event.frame = frame;
        keep(event);
    };
    connect(decoder, &FFmpegVideoDecoder::FrameReady, this,
            [keepFrame](const QImage &frame, quint64 generation) { keepFrame(generation, frame, VideoPlanes()); });
    connect(decoder, &FFmpegVideoDecoder::PlanesReady, this, [keepFrame](const VideoPlanes &planes, quint64 generation) {
        keepFrame(generation, planes.toImage(), planes);
    });
    connect(decoder, &FFmpegVideoDecoder::ErrorOccurred, this,
            [this](const QString &reason, quint64 generation) {
                DecoderEvent event;
                event.kind = DecoderEvent::Error;
                event.generation = generation;
                event.reason = reason;
                keep(event);
            });
    connect(decoder, &FFmpegVideoDecoder::PlaybackFinished, this, [this](quint64 generation) {
        DecoderEvent event;
        event.kind = DecoderEvent::Finished;
        event.generation = generation;
        keep(event);
    });
}

void DecoderReceiver::keep(DecoderEvent event)
{
    event.arrivalNs = m_clock.nsecsElapsed();
    // Judged once, on arrival: a frame of generation 3 that comes when the decoder is at 4 stays
    // refused. A destroyed decoder leaves the pointer null, and the event then counts as not
    // current.
    event.current = m_decoder && event.generation == m_decoder->CurrentGeneration();
    events.append(event);
    // The callback gets a reference into the list, so it must not clear or append to events while
    // using it.
    if (onEvent)
        onEvent(events.constLast());
}

QList<DecoderEvent> DecoderReceiver::accepted() const
{
    QList<DecoderEvent> result;
    for (const DecoderEvent &event : events) {
        if (event.current)
            result.append(event);
    }
    return result;
}

QList<DecoderEvent> DecoderReceiver::acceptedFrames() const
{
    QList<DecoderEvent> result;
    for (const DecoderEvent &event : events) {
        if (event.current && event.kind == DecoderEvent::Frame)
            result.append(event);
    }
    return result;
}

// Counts refused events too, unlike accepted().
int DecoderReceiver::count(DecoderEvent::Kind kind) const
{
    int n = 0;
    for (const DecoderEvent &event : events)
        n += event.kind == kind ? 1 : 0;
    return n;
}

int DecoderReceiver::centreLevel(const QImage &frame, int tolerance)
{
    if (frame.isNull())
        return -1;
    const QRgb pixel = frame.pixel(frame.width() / 2, frame.height() / 2);
    const int red = qRed(pixel);
    // Green and blue are each compared with red: at tolerance 3, red 100, green 103 and blue 97
    // pass and give 103.
    if (qAbs(qGreen(pixel) - red) > tolerance || qAbs(qBlue(pixel) - red) > tolerance)
        return -1;
    return qGreen(pixel);
}

#pragma once

#include "Background/VideoPlanes.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class FFmpegVideoDecoder;

// One signal of the decoder as the GUI thread saw it.
struct DecoderEvent
{
    enum Kind { Frame, Error, Finished };
    Kind kind = Frame;
    quint64 generation = 0;
    bool current = false; // its generation was the decoder's current one on arrival
    QImage frame;
    // For a picture that came as its planes: the planes (kept, so held) and, in frame, their
    // conversion at arrival.
    VideoPlanes planes;
    QString reason;
    qint64 arrivalNs = 0;
};

// Keeps every signal of a decoder with its generation, on the GUI thread.
class DecoderReceiver : public QObject
{
    Q_OBJECT

public:
    explicit DecoderReceiver(FFmpegVideoDecoder *decoder);

    QList<DecoderEvent> events;
    // Called for each event after it is kept.
    std::function<void(const DecoderEvent &)> onEvent;

    QList<DecoderEvent> accepted() const;
    QList<DecoderEvent> acceptedFrames() const;
    int count(DecoderEvent::Kind kind) const;

    // The grey level of the frame's centre pixel, or -1 when its channels differ by more
    // than the tolerance.
    static int centreLevel(const QImage &frame, int tolerance = 3);

private:
    void keep(DecoderEvent event);

    QPointer<FFmpegVideoDecoder> m_decoder;
    QElapsedTimer m_clock;
};

#pragma once

#include "Background/VideoPlanes.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
struct FFmpegDecodeJob;
class VideoPacingClock;

// Plays one local video file as a stream of still images for the window's background. Every
// Open starts a worker thread that decodes the best video stream, converts each frame to ARGB32
// at the size of the area it will be drawn in, paces the frames to the stream's rate and hands
// them to this object's thread as queued signals. Each signal carries the generation of the job
// that produced it; a receiver drops every signal whose generation is not CurrentGeneration().
class FFmpegVideoDecoder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FFmpegVideoDecoder)

public:
    explicit FFmpegVideoDecoder(QObject *parent = nullptr);
    ~FFmpegVideoDecoder() override;

    // Stops the current job and starts one for the file; failures arrive as ErrorOccurred.
    void Open(const QString &path);
    // Ends the current job; nothing of it is posted after this returns.
    void Stop();
    void Pause();
    void Resume();
    // Whether the video starts again at its end; a running job takes it at its next end.
    void SetLoop(bool loop);
    // While held (the window hidden or minimised) no frame is decoded, converted or posted,
    // the job included that a later Open starts; the schedule moves on as after a pause.
    void SetHeld(bool held);
    // Whether jobs started from now on hand 8-bit 4:2:0 pictures on as their planes
    // (PlanesReady, for a receiver that converts them itself) instead of converting them to
    // ARGB32 (FrameReady); pictures of other layouts still come converted.
    void SetPlanesWanted(bool wanted);
    quint64 CurrentGeneration() const;

    // Where each job started from now on takes the clock it paces its frames by: the wall
    // clock unless replaced (tests replace it with one that only the schedule moves, so a
    // loaded machine drops no frame as late).
    using PacingClockFactory = std::function<std::unique_ptr<VideoPacingClock>()>;
    void SetPacingClockFactory(PacingClockFactory factory);

public slots:
    // The size, in logical pixels, of the area the frames are drawn into; frames are scaled
    // into it keeping their aspect ratio. An invalid size keeps the video's own size.
    void SetTargetSize(QSize size);

signals:
    void FrameReady(QImage frame, quint64 generation);
    // A picture as its planes, at the same size FrameReady's frames would have.
    void PlanesReady(VideoPlanes planes, quint64 generation);
    void ErrorOccurred(QString reason, quint64 generation);
    void PlaybackFinished(quint64 generation);

private:
    struct Worker
    {
        QPointer<QThread> thread;
        std::weak_ptr<FFmpegDecodeJob> job;
    };

    void ForgetFinishedWorkers();
    void WaitForWorkers(int boundMs);

    std::shared_ptr<FFmpegDecodeJob> job;
    bool loop = true;
    bool held = false;
    bool planesWanted = false;
    std::atomic<quint64> generation{0};
    QMutex mutex;
    QSize targetSize; // guarded by mutex
    PacingClockFactory m_clockFactory;

    // Worker threads that may still run; the destructor waits for them for a bounded time.
    QList<Worker> m_workers;
};

#pragma once

#include <QMutex>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWaitCondition>

#include <atomic>

class FFmpegVideoDecoder;

// One playback, shared by the decoder and its worker thread. The worker keeps its own
// reference, so a job outlives both the decoder's interest in it and the decoder itself.
struct FFmpegDecodeJob
{
    // Checked before every delivery; empty once the decoder is gone.
    QPointer<FFmpegVideoDecoder> decoder;
    QString path;
    quint64 generation = 0;
    // Pictures go out as their planes where their layout allows (set before the worker starts).
    bool planes = false;

    // Set by Stop and by the worker after a scaler failure; also FFmpeg's interrupt flag.
    std::atomic_bool cancelled{false};
    std::atomic_bool paused{false};
    // The window is hidden or minimised: like a pause, but nobody asked for it.
    std::atomic_bool held{false};
    std::atomic_bool loop{true};

    // The pause wait and the frame-timing wait.
    QMutex pacingMutex;
    QWaitCondition pacingCondition;

    QMutex sizeMutex;
    QSize targetSize;               // guarded by sizeMutex
    bool targetSizeChanged = false; // guarded by sizeMutex

    // Deliveries the worker is posting right now; Stop waits for none to be half-way.
    std::atomic_int pendingDeliveries{0};
    // True from the moment a frame is posted until the GUI thread emits it.
    std::atomic_bool framePending{false};
};

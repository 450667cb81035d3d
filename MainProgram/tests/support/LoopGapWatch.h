#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Watches the thread it lives on turn its event loop: a timer due every 10 ms, and the largest
// time between two of its ticks since start(). A thread blocked in a call shows as one long gap.
class LoopGapWatch : public QObject
{

public:
    explicit LoopGapWatch(QObject *parent = nullptr);

    void start();
    // The largest gap so far, the time since the last tick included.
    qint64 largestMs() const;
    qint64 ticks() const { return m_ticks; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_largestMs = 0;
    qint64 m_ticks = 0;
};

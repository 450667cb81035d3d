#pragma once

#include "Background/VideoPacingClock.h"

#include <QElapsedTimer>

// Real time: a monotonic timer and precise condition waits. On Linux a wait on a condition
// wakes well within a millisecond of its deadline, so the run needs no raised timer resolution.
class WallPacingClock final : public VideoPacingClock
{
public:
    void start() override;
    double elapsedMs() const override;
    void wait(QWaitCondition &condition, QMutex &lockedMutex, unsigned long ms) override;

private:
    QElapsedTimer m_timer;
};

#pragma once

#include "Background/VideoPacingClock.h"

// A clock that only the decoder's own waits move: each wait really waits (so a stop or a
// resume still wakes it and frames come at about the clip's rate), then counts as the full
// time asked for. A machine too busy to run the decoder on time thus never makes a frame late,
// and the frames a test sees do not depend on the load. It may leap once, as a stalled machine's
// clock does: the wait that reaches jumpAtMs ends jumpByMs later still.
class SchedulePacingClock final : public VideoPacingClock
{
public:
    SchedulePacingClock() = default;
    SchedulePacingClock(double jumpAtMs, double jumpByMs) : m_jumpAtMs(jumpAtMs), m_jumpByMs(jumpByMs) {}

    void start() override { m_elapsedMs = 0; }
    double elapsedMs() const override { return m_elapsedMs; }
    void wait(QWaitCondition &condition, QMutex &lockedMutex, unsigned long ms) override;

private:
    double m_elapsedMs = 0;
    double m_jumpAtMs = -1; // below 0: never
    double m_jumpByMs = 0;
};

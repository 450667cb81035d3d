#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

// Measures how long the GUI thread goes without turning its event loop: a timer due every
// 10 ms, and the largest time between two of its ticks. Idle until the first reset, so a driven
// run that never asks pays nothing.
class GapProbe : public QObject
{
    Q_OBJECT

public:
    explicit GapProbe(QObject *parent = nullptr);

    // Starts the probe, or starts its record afresh.
    void reset();
    // {"running", "largestMs", "largestEndedAt" (ms since the epoch, 0 for none), "ticks",
    // "sinceResetMs", "long": [{"ms", "endedAt"}] of the first gaps over 50 ms, in their order}.
    QJsonObject report() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceReset;
    QElapsedTimer m_sinceTick;
    qint64 m_largestMs = 0;
    qint64 m_largestEndedAt = 0;
    qint64 m_ticks = 0;
    // Every stall, not only the largest: each one's end is found in the program's log.
    QList<std::pair<qint64, qint64>> m_long;
};

#pragma once

#include <QByteArray>
#include <QtGlobal>

// How often a thread has been switched out, from /proc: it goes up with each wake-up of an event
// loop that sleeps and each wait for another process's answer, so an idle thread's count stands
// still.
namespace ContextSwitches {

// The voluntary and involuntary switches that a /proc status text gives.
qint64 inStatus(const QByteArray &status);
// The calling thread's switches so far, or -1 when its status cannot be read.
qint64 ofThisThread();
// Runs the event loop for the time without waking it otherwise (QTest::qWait wakes every 10 ms).
void idleFor(int ms);

} // namespace ContextSwitches

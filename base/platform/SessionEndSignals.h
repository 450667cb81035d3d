#pragma once

#include "groundkit_global.h"

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// The end of a session on Linux: a logout, `systemctl --user stop` or a terminal that goes away
// sends SIGTERM, SIGINT or SIGHUP. Their handlers only write the signal's number into a
// self-pipe; a notifier on the thread that made this object (the GUI thread) reads it, logs one
// line and calls the program's quit, so the program leaves its event loop and runs its own
// shutdown steps as after an ordinary close. One object a process; the signals get their
// default action back when it is destroyed.
class GROUNDKIT_EXPORT SessionEndSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionEndSignals)

public:
    using Quit = std::function<void(int signal)>;

    // Without a quit of its own the application's event loops are left with exit code 0:
    // QCoreApplication::exit, not quit(), so that a window that refuses to close cannot keep
    // the program alive past the end of the session.
    explicit SessionEndSignals(Quit quit = {}, QObject *parent = nullptr);
    ~SessionEndSignals() override;

    // False when the pipe or a handler could not be set up (the reason is logged once).
    bool isActive() const { return m_notifier != nullptr; }
    // The last signal read, 0 before any. A program checks it before it enters its main event
    // loop: QCoreApplication::exit ends only loops that run under exec(), so a signal that an
    // event loop of the start-up read has ended nothing yet.
    int lastSignal() const { return m_lastSignal; }

    // "SIGTERM", "SIGINT", "SIGHUP" or "signal N".
    static QString signalName(int signal);
    // True for the three signals that end a session.
    static bool isSessionEnd(int signal);

private:
    void readSignals();

    Quit m_quit;
    QSocketNotifier *m_notifier = nullptr;
    int m_lastSignal = 0;
};

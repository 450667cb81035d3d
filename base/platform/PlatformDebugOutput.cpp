/*
 * Sends a line to the installed capture or, without one, to standard error. A mutex guards the
 * capture that write and setCapture share.
 */
#include "platform/PlatformDebugOutput.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

struct CaptureState
{
    QMutex mutex;
    PlatformDebugOutput::Capture capture;
};

CaptureState &captureState()
{
    static CaptureState state;
    return state;
}

} // namespace

void PlatformDebugOutput::write(const char *text)
{
    if (!text)
        return;
    {
        CaptureState &state = captureState();
        QMutexLocker lock(&state.mutex);
        if (state.capture) {
            // Called with the mutex held: a capture that itself calls write or setCapture would
            // deadlock, and setCapture waits until a running call is over.
            state.capture(QByteArray(text));
            return;
        }
    }
    const size_t size = std::strlen(text);
    if (size == 0)
        return;
    ssize_t written;
    do {
        written = ::write(STDERR_FILENO, text, size);
    } while (written < 0 && errno == EINTR);
}

void PlatformDebugOutput::setCapture(Capture capture)
{
    CaptureState &state = captureState();
    QMutexLocker lock(&state.mutex);
    state.capture = std::move(capture);
}

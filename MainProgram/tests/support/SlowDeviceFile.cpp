#include "SlowDeviceFile.h"

#include <QFile>

#include <chrono>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

SlowDeviceFile::~SlowDeviceFile()
{
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A writer blocked in its open waits for a reader: be one, for a moment.
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    m_writer.join();
    if (fd >= 0)
        ::close(fd);
    ::unlink(name.constData());
}

bool SlowDeviceFile::start(const QString &path, const QByteArray &text, int delayMs)
{
    m_path = path;
    m_text = text;
    m_delayMs = delayMs;
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    if (::mkfifo(name.constData(), 0600) != 0)
        return false;
    m_writer = std::thread([this] { serve(); });
    return true;
}

void SlowDeviceFile::serve()
{
    // A reader that went away must not end the test with SIGPIPE: the signal stays with this
    // thread, blocked, and the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const QByteArray name = QFile::encodeName(m_path);
    while (!m_stop) {
        // Returns once a reader has opened the pipe (or the destructor stands in for one).
        const int fd = ::open(name.constData(), O_WRONLY);
        if (fd < 0)
            return;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(m_delayMs), [this] { return m_stop.load(); });
        }
        if (!m_stop) {
            const ssize_t written = ::write(fd, m_text.constData(), size_t(m_text.size()));
            Q_UNUSED(written);
            ++m_answered;
        }
        ::close(fd);
        waitForReaderToLeave();
    }
}

void SlowDeviceFile::waitForReaderToLeave()
{
    // The reader sees the end of the text only while no writer has the pipe open, so the next
    // answer does not open it again at once. (A probe with a writer of its own would let a new
    // reader's open through and then show it an empty pipe.) The next reader waits meanwhile.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop.load(); });
}

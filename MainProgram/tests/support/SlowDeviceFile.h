#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A file of a fixture tree that answers like a device that takes its time: a named pipe in its
// place, and a writer that, each time a reader opens it, waits delayMs before it hands over the
// text and closes. Every open and read of the file blocks the reader for the delay (or more,
// while the answer to the reader before is being taken).
class SlowDeviceFile
{
public:
    SlowDeviceFile() = default;
    ~SlowDeviceFile();
    SlowDeviceFile(const SlowDeviceFile &) = delete;
    SlowDeviceFile &operator=(const SlowDeviceFile &) = delete;

    // Replaces the file at path (which may exist) by the pipe; false when it cannot.
    bool start(const QString &path, const QByteArray &text, int delayMs);
    // How many readers it has answered so far.
    int answered() const { return m_answered; }

private:
    void serve();
    void waitForReaderToLeave();

    QString m_path;
    QByteArray m_text;
    int m_delayMs = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_writer;
};

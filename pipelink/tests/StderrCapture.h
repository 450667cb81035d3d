#pragma once

#include <QString>
#include <QTemporaryFile>

// Sends the process's standard error (where the library writes its log lines) into a file for
// the capture's lifetime, so a test can look for a line the worker wrote.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    QString text() const;
    bool contains(const QString &line) const { return text().contains(line); }
    // Waits up to timeoutMs for the line to appear.
    bool waitFor(const QString &line, int timeoutMs = 5000) const;

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

/*
 * Points file descriptor 2 at a temporary file and later back again, and reads that file afresh
 * for each query.
 */
#include "StderrCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <unistd.h>

StderrCapture::StderrCapture()
{
    if (!m_file.open())
        return;
    // The duplicate keeps the original target open for the destructor; m_saved stays -1 when there
    // is no file, and then nothing is restored.
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
}

QString StderrCapture::text() const
{
    // A second handle has its own position, so reading does not move the one that standard error
    // writes at.
    QFile file(m_file.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool StderrCapture::waitFor(const QString &line, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (!contains(line)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

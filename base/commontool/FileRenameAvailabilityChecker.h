#pragma once

#include "groundkit_global.h"

#include <QObject>
#include <QString>

// One asynchronous rename-availability check: the polling runs on Qt's global thread pool, the
// outcome arrives as exactly one checkFinished or checkRejected in the checker's own thread,
// and the checker then deletes itself. Its thread needs a running event loop.
class GROUNDKIT_EXPORT FileRenameAvailabilityChecker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRenameAvailabilityChecker)

public:
    explicit FileRenameAvailabilityChecker(QObject *parent = nullptr);

    void startCheckAsync(const QString &filePath, int timeoutMs);

signals:
    void checkFinished(const QString &filePath, bool available, bool timedOut);
    void checkRejected(const QString &filePath, const QString &reason);

private:
    bool m_started = false;
};

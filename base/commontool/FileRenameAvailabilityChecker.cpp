/*
 * Runs one wait for a file to become renamable on a pool thread and reports the outcome by signal.
 * Bad arguments are rejected inside startCheckAsync itself, so signals have to be connected before
 * the call. Every path except a repeated start ends in deleteLater, which keeps the checker valid
 * until control is back in the event loop.
 */
#include "commontool/FileRenameAvailabilityChecker.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/RenameAvailability.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

FileRenameAvailabilityChecker::FileRenameAvailabilityChecker(QObject *parent)
    : QObject(parent)
{
}

void FileRenameAvailabilityChecker::startCheckAsync(const QString &filePath, int timeoutMs)
{
    if (m_started) {
        // The running check still delivers its outcome and disposes of the checker.
        emit checkRejected(filePath, QStringLiteral("check already started"));
        return;
    }
    m_started = true;
    if (filePath.isEmpty() || timeoutMs < 0) {
        emit checkRejected(filePath, QStringLiteral("invalid filePath or timeoutMs"));
        deleteLater();
        return;
    }
    if (!QFileInfo(filePath).isFile()) {
        emit checkRejected(filePath, QStringLiteral("file does not exist or is not a regular file"));
        deleteLater();
        return;
    }
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, filePath] {
        const int result = watcher->result();
        emit checkFinished(filePath, result == RenameAvailability::Available,
                           result == RenameAvailability::TimedOut);
        watcher->deleteLater();
        deleteLater();
    });
    // The task captures copies and not the checker, so it does not depend on the checker's
    // lifetime. finished is connected beforehand so that a quick result is not missed.
    watcher->setFuture(QtConcurrent::run([filePath, timeoutMs] {
        return static_cast<int>(RenameAvailability::waitFor(filePath, timeoutMs));
    }));
}

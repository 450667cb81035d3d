#pragma once

#include "platform/SafeRemoval.h"

#include <QFileInfo>
#include <QObject>
#include <QStringList>

#include <atomic>

// Deletes what the uninstall run chose, on a thread of its own: every given path is first
// walked depth-first into one flat list (folders first at each level, names compared
// case-sensitively, children before their folder), then the list is removed entry by entry.
// A symbolic link is an entry of its own, removed as a link and never walked into, so nothing
// outside the given folders is listed; hidden entries and broken links are listed like any
// other, so a folder that holds them can go.
class FileDeleteWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDeleteWorker)

public:
    // operations: the removal calls (null: the real ones); tests put a failing one there.
    FileDeleteWorker(const QStringList &paths, bool continueOnError,
                     const SafeRemoval::FileOperations *operations = nullptr);
    ~FileDeleteWorker() override = default;

    // Appends path to list, and before it everything inside it when it is a folder (not a
    // link); nothing when nothing is there. Stops at once when cancel was called.
    void collectPaths(const QString &path, QStringList &list) const;

public slots:
    void startDelete();
    // Takes effect at the worker's next check, also when called directly from another thread.
    void cancel();

signals:
    void progress(int current, int total, const QString &filePath);
    void finished();
    void error(const QString &filePath, const QString &message);

private:
    bool cancelled() const { return cancelFlag.load() != 0; }
    // Empty on success, else the message to report.
    QString removeEntry(const QFileInfo &info) const;

    QStringList paths;
    QStringList collected;
    bool continueOnError = false;
    std::atomic<int> cancelFlag{0};
    int total = 0;
    int processed = 0;
    const SafeRemoval::FileOperations *operations = nullptr;
};

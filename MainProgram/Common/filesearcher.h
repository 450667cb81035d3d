#pragma once

#include "platform/MountTable.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

// Finds every copy of a file name, either on all fixed drives or below one folder, on threads
// of its own: each match is reported at once, the end with the number of directory entries
// examined and the time taken. startSearch, stopSearch and the destructor are called on the
// thread that owns the searcher; matchFound and searchCompleted are emitted on the search
// threads.
class FileSearcher : public QObject
{
    Q_OBJECT

public:
    // The counters of one search thread.
    struct ThreadData
    {
        quint64 entries = 0;      // directory entries examined, "." and ".." not counted
        quint64 enumFailures = 0; // listings that failed to open or ended with an error
    };

    explicit FileSearcher(QObject *parent = nullptr);
    ~FileSearcher() override;
    FileSearcher(const FileSearcher &) = delete;
    FileSearcher &operator=(const FileSearcher &) = delete;

    // Searches every fixed drive (fixedDriveMounts), one thread per drive.
    virtual void startSearch(const QString &fileName);
    // Searches below folder only, on one thread.
    virtual void startSearch(const QString &fileName, const QString &folder);
    // Stops the current search and joins its threads; nothing happens without one.
    virtual void stopSearch();

signals:
    void searchStarted();
    // filePath has '/' separators.
    void matchFound(const QString &filePath);
    void searchCompleted(quint64 fileCount, quint64 durationMs);

private:
    void beginSearch(bool driveSearch);
    void startWorker(const std::function<void()> &work);
    void driveWorker(const QString &root, const QString &fileName, const QSet<QByteArray> &otherDrives,
                     ThreadData *data);
    void folderWorker(const QString &folder, const QString &fileName, ThreadData *data);
    void enumerateDrive(const QByteArray &root, const QString &fileName, const QSet<QByteArray> &otherDrives,
                        ThreadData *data);
    void enumerateFolder(const QString &folder, const QString &fileName, ThreadData *data);
    void finishWorkerThread(ThreadData *data);
    void onWorkerFinished(QThread *thread);
    void reportIfWanted(const QString &path);

    std::atomic_bool stopped{false};
    bool driveSearch = false;
    QElapsedTimer timer;
    QMutex mutex;
    QList<QPointer<QThread>> workers;
    std::atomic<quint64> fileCount{0};
    std::atomic_int remainingWorkers{0};
};

// The mounts the whole-drive search covers, in the table's order: a local disk file system on
// a device that is not removable, the first of mounts that show the same device and root.
QList<MountTable::Mount> fixedDriveMounts();

#pragma once

#include "platform/SafeRemoval.h"

#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <sys/stat.h>
#include <vector>

// Deletes what the uninstall run chose, on a thread of its own: every given path is first
// walked depth-first into one flat list (folders first at each level, names compared
// case-sensitively, children before their folder), then the list is removed entry by entry.
// The walk goes from each folder's descriptor and never follows a symbolic link nor enters
// another file system (a mount point, a bind mount included); a link is an entry of its own,
// removed as a link. Each entry is removed relative to its folder, reached again from the given
// path through the folders the walk saw, each opened without following a link and checked to be
// the same folder: a folder swapped for a link or another folder after the walk stops the
// removals below it, so nothing outside the given folders goes. Hidden entries and broken links
// are listed like any other, so a folder that holds them can go.
class FileDeleteWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDeleteWorker)

public:
    // operations: the removal calls (null: the real ones); tests put a failing one there.
    // lastNames: entries of these names go after the rest of their folder, so a run that is
    // stopped part-way leaves a folder that still shows what it is.
    FileDeleteWorker(const QStringList &paths, bool continueOnError,
                     const SafeRemoval::FileOperations *operations = nullptr, const QStringList &lastNames = {});
    ~FileDeleteWorker() override = default;

    // Appends path to list, and before it everything inside it when it is a folder (not a
    // link); nothing when nothing is there. Stops at once when cancel was called.
    void collectPaths(const QString &path, QStringList &list);

public slots:
    void startDelete();
    // Takes effect at the worker's next check, also when called directly from another thread.
    void cancel();

signals:
    void progress(int current, int total, const QString &filePath);
    void finished();
    void error(const QString &filePath, const QString &message);

private:
    // One listed entry: the given path it belongs to, its names below that path (none for the
    // given path itself) and what stood there when it was listed.
    struct Entry
    {
        int root = 0;
        QByteArrayList names;
        struct stat seen = {};
        bool folder = false;
    };
    // The folders of one given path that the removals stand in, opened from the given path.
    class FolderChain;

    bool cancelled() const { return cancelFlag.load() != 0; }
    void listRoot(const QString &path);
    void listFolder(int fd, const SafeRemoval::Tree &tree, int root, const QByteArrayList &names, const QString &real);
    QString entryPath(const Entry &entry) const;
    static QByteArray folderKey(int root, const QByteArrayList &names, qsizetype count);
    // Empty on success, "missing" when nothing is there any more, else the message to report.
    QString removeEntry(const Entry &entry, FolderChain &chain) const;

    QStringList paths;
    QStringList roots;
    std::vector<Entry> entries;
    // What each listed folder was, by folderKey, so the removals can tell it again.
    QHash<QByteArray, struct stat> folders;
    QList<QByteArray> lastNames;
    bool continueOnError = false;
    std::atomic<int> cancelFlag{0};
    int total = 0;
    int processed = 0;
    const SafeRemoval::FileOperations *operations = nullptr;
};

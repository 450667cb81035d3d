#pragma once

#include "platform/SafeRemoval.h"

#include <QObject>
#include <QStringList>

class FileDeleteWorker;
class QThread;

// Runs one FileDeleteWorker at a time on a thread made for the run and hands its signals on
// to the GUI thread. finished comes only after the worker's thread has ended; destroying the
// deleter waits for a running deletion.
class FileDeleter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDeleter)

public:
    // operations: the removal calls the workers use (null: the real ones); not owned.
    explicit FileDeleter(QObject *parent = nullptr, const SafeRemoval::FileOperations *operations = nullptr);
    ~FileDeleter() override;

    // lastNames: see FileDeleteWorker.
    void start(const QStringList &paths, bool continueOnError, const QStringList &lastNames = {});
    void stop();

signals:
    void progress(int current, int total, const QString &filePath);
    void finished();
    void error(const QString &filePath, const QString &message);

private slots:
    void onFinished();

private:
    FileDeleteWorker *worker = nullptr;
    QThread *thread = nullptr;
    const SafeRemoval::FileOperations *operations = nullptr;
};

/*
 * Gives each deletion run its own worker and thread, and takes both down before reporting the end.
 * The worker's finished signal leads to onFinished, where stop joins the thread, so a receiver of
 * finished may call start again.
 */
#include "FileDeleter.h"

#include "FileDeleteWorker.h"

#include <QThread>

FileDeleter::FileDeleter(QObject *parent, const SafeRemoval::FileOperations *operations)
    : QObject(parent)
    , operations(operations)
{
}

FileDeleter::~FileDeleter()
{
    stop();
}

void FileDeleter::start(const QStringList &paths, bool continueOnError, const QStringList &lastNames)
{
    stop();
    worker = new FileDeleteWorker(paths, continueOnError, operations, lastNames);
    thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &FileDeleteWorker::startDelete);
    connect(worker, &FileDeleteWorker::progress, this, &FileDeleter::progress);
    connect(worker, &FileDeleteWorker::error, this, &FileDeleter::error);
    connect(worker, &FileDeleteWorker::finished, this, &FileDeleter::onFinished);
    connect(worker, &FileDeleteWorker::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void FileDeleter::stop()
{
    if (!thread)
        return;
    // quit takes effect only when startDelete has returned to the event loop, so wait lasts until
    // the running deletion is over.
    thread->quit();
    thread->wait();
    thread->deleteLater();
    thread = nullptr;
    worker = nullptr;
}

void FileDeleter::onFinished()
{
    stop();
    emit finished();
}

#pragma once

#include "NetWork/curldownloadtask.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QVariantList>
#include <QtTest>

// What one download task reported, in order, as the GUI thread received it.
struct CurlTaskRecord
{
    explicit CurlTaskRecord(CurlDownloadTask &task)
    {
        QObject::connect(&task, &CurlDownloadTask::finished, &context,
                         [this](const QString &url, bool success, QNetworkReply::NetworkError error,
                                const QString &text, const QString &code) {
                             finished.append({url, success, int(error), text, code});
                         }, Qt::QueuedConnection);
        QObject::connect(&task, &CurlDownloadTask::canceled, &context,
                         [this](const QString &url, bool paused) { canceled.append({url, paused}); },
                         Qt::QueuedConnection);
        QObject::connect(&task, &CurlDownloadTask::downloadStarted, &context, [this] { ++started; },
                         Qt::QueuedConnection);
        QObject::connect(&task, &CurlDownloadTask::progress, &context,
                         [this](const QString &, qint64 bytes, qint64) { reported += bytes; ++reports; },
                         Qt::QueuedConnection);
    }
    qsizetype ends() const { return finished.size() + canceled.size(); }

    QObject context;
    QList<QVariantList> finished;
    QList<QVariantList> canceled;
    int started = 0;
    int reports = 0;
    qint64 reported = 0;
};

// Runs the task on the pool until it has finished or been cancelled and its last report has
// arrived; the task stays the caller's.
inline void runTaskToEnd(QThreadPool &pool, CurlDownloadTask &task, const CurlTaskRecord &record)
{
    task.setAutoDelete(false);
    pool.start(&task);
    QTRY_COMPARE_WITH_TIMEOUT(record.ends(), qsizetype(1), 60000);
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
}

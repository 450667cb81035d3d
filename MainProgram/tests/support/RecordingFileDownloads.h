#pragma once

#include "NetWork/FileDownloadRun.h"

#include <QList>
#include <QNetworkReply>
#include <QString>

#include <memory>

// Stands in for the launcher's small-file pool: each run fetches its tasks' addresses with a
// plain GET (a content host over HTTP) into their save paths, or fails as the test says, and
// reports every task once. It records the tasks it was given.
class RecordingFileDownloads
{
public:
    struct Task
    {
        QString url;
        QString savePath;
        bool supportResume = false;
        QString md5;
        qint64 totalBytes = 0;
        bool started = false;
    };

    // What the next tasks do instead of fetching.
    enum class Outcome { Fetch, Fail, SucceedWithoutFile };

    RecordingFileDownloads();
    ~RecordingFileDownloads();
    RecordingFileDownloads(const RecordingFileDownloads &) = delete;
    RecordingFileDownloads &operator=(const RecordingFileDownloads &) = delete;

    FileDownloadRun::Factory factory();
    void setOutcome(Outcome outcome, QNetworkReply::NetworkError error = QNetworkReply::ContentNotFoundError,
                    const QString &errorText = QStringLiteral("scripted failure"));
    QList<Task> tasks() const;
    // Tasks that have reported their end.
    int finishedCount() const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

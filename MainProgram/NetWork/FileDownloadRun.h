#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

// One run of the small-file download pool as the launch-server client uses it: tasks are
// added, the run is started once, and every task finishes with one taskFinished. The client
// makes a run per download through a factory, so tests can put a recording run in its place.
class FileDownloadRun : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDownloadRun)

public:
    using Factory = std::function<FileDownloadRun *(QObject *parent)>;

    explicit FileDownloadRun(QObject *parent = nullptr) : QObject(parent) {}
    ~FileDownloadRun() override = default;

    virtual void addTask(const QString &url, const QString &savePath, bool supportResume, const QString &md5,
                         qint64 totalBytes) = 0;
    virtual void startDownload(qint64 totalSize, qint64 maxSpeed) = 0;

    // A run on the launcher's NxSDKDownloadManager.
    static FileDownloadRun *createManaged(QObject *parent);

signals:
    void taskFinished(QString url, bool success, QNetworkReply::NetworkError error, QString errorString,
                      QString errorCode = QString());
};

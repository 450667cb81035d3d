#pragma once

#include "LogUpload/LogUploadManager.h"

#include <QObject>
#include <QString>

class QWidget;

// What the settings dialog's About page uses of the log uploader: whether an upload runs, a
// request to start one, and its outcome. The launcher's one relays LogUploadManager; tests
// hand in their own.
class SettingLogUpload : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingLogUpload)

public:
    explicit SettingLogUpload(QObject *parent = nullptr) : QObject(parent) {}
    ~SettingLogUpload() override = default;

    // The relay over LogUploadManager::instance(), made at the first call; lives until exit.
    static SettingLogUpload *launcherDefault();

    virtual bool isUploading() const = 0;
    // False when an upload is already running (nothing starts then).
    virtual bool triggerUpload(QWidget *requester) = 0;

signals:
    void uploadFinished(bool success, const QString &message, UploadLogErrorCode errorCode);
};

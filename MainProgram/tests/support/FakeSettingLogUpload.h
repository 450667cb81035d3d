#pragma once

#include "TopBar/settinglogupload.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// The log uploader as the settings dialog sees it, played by the test: whether an upload runs,
// whether a trigger is accepted, and the finished signal sent by hand.
class FakeSettingLogUpload : public SettingLogUpload
{
    Q_OBJECT

public:
    bool isUploading() const override { return uploading; }
    bool triggerUpload(QWidget *requester) override;

    void finish(bool success, const QString &message = QString(),
                UploadLogErrorCode code = UploadLogErrorCode::NoError);

    bool uploading = false;
    bool acceptTrigger = true;
    QList<QPointer<QWidget>> requesters;
};

/*
 * Lets the test accept or refuse an upload and end it by hand through finish.
 */
#include "FakeSettingLogUpload.h"

bool FakeSettingLogUpload::triggerUpload(QWidget *requester)
{
    // Refused requests are recorded too.
    requesters.append(requester);
    if (!acceptTrigger)
        return false;
    uploading = true;
    return true;
}

void FakeSettingLogUpload::finish(bool success, const QString &message, UploadLogErrorCode code)
{
    // Cleared first, so a directly connected slot already sees isUploading() as false.
    uploading = false;
    emit uploadFinished(success, message, code);
}

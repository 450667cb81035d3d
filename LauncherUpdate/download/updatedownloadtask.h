#pragma once

#include "NetWork/curldownloadtask.h"

// The self-updater's download of one file: the launcher's task with the updater's report.
// Every failure carries a text for the player and the code text is empty or "-" and libcurl's
// code; a write error is reported as a full disk; a 416 to a resumed request is taken for a
// file that was complete already; only HTTPS hosts are asked; a speed cap goes with a smaller
// receive buffer.
class UpdateDownloadTask : public CurlDownloadTask
{
    // No Q_OBJECT of its own: it adds no signal, and its texts keep the translation context of
    // the launcher's task.
    Q_DISABLE_COPY_MOVE(UpdateDownloadTask)

public:
    using CurlDownloadTask::CurlDownloadTask;

    void run() override;

private:
    static FailureReport failureReport(Outcome outcome, int curlCode);
};

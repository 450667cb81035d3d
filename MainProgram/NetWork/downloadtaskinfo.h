#pragma once

#include <QString>
#include <QtGlobal>

// What the small-file download manager keeps of one address between attempts.
struct DownloadTaskInfo
{
    QString url;
    QString savePath;
    QString md5;     // the part checksum the task checks
    QString fullMd5; // the whole-file MD5
    qint64 totalBytes = 0; // 0 when unknown
    int retryCount = 0;    // attempts made so far
    bool supportResume = false; // kept only: the task's own probe decides whether it resumes
};

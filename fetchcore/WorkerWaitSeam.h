#pragma once

#include "fetchcore_global.h"

#include <curl/curl.h>

// Where a worker waits for socket activity. The default is curl_multi_poll; tests install a
// subclass to make one worker's wait fail and check that the run still ends.
class FETCHCORE_EXPORT WorkerWaitSeam
{
public:
    WorkerWaitSeam() = default;
    virtual ~WorkerWaitSeam();
    WorkerWaitSeam(const WorkerWaitSeam &) = delete;
    WorkerWaitSeam &operator=(const WorkerWaitSeam &) = delete;

    virtual CURLMcode poll(int workerIndex, CURLM *multi, int timeoutMs);

    static WorkerWaitSeam &current();
    // nullptr puts the default back. The seam must outlive every run that may use it.
    static void install(WorkerWaitSeam *seam);
};

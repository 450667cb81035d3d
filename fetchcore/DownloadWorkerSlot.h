#pragma once

#include "BlockHasher.h"
#include "CommitQueue.h"
#include "DownloadGameManager.h"
#include "EasyHandlePool.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

// The worker that owns a multi handle and the transfers attached to it. Only that worker's
// thread touches the handles; other threads reach a transfer only through its atomics. The
// slot is handed explicitly to everything the worker does with its handles.
struct DownloadGameManager::WorkerSlot
{
    int index = 0;
    CURLM *multi = nullptr;
    std::vector<std::shared_ptr<CurlDownloadGameTask>> attached;
    bool endedEarly = false;
    CURLMcode failure = CURLM_OK;
    BlockHasher hasher; // whole-file digests of this worker's transfers
    CommitQueue::Mailbox commits; // its checked files out for their sync and rename
    EasyHandlePool handles; // the handles of its finished transfers, for its next ones
};

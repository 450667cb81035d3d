#pragma once

#include "DownloadGameManager.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Registers a callback of every kind with the manager and records what arrives, in order.
class RunRecorder
{
public:
    struct Progress
    {
        int64_t done;
        int64_t total;
        std::chrono::steady_clock::time_point at;
    };

    RunRecorder();
    ~RunRecorder();
    RunRecorder(const RunRecorder &) = delete;
    RunRecorder &operator=(const RunRecorder &) = delete;

    // Starts a run and waits for its DownloadFinished and for every engine thread to end.
    bool startAndWait(const std::string &traceId = "trace-1", int timeoutMs = 30000);
    bool waitFinished(int timeoutMs = 30000);

    mutable std::mutex mutex;
    std::vector<std::string> events;          // "started", "exist:N", "progress", "stats:N:M", "finished:0|1"
    std::vector<std::string> fileStarts;
    std::vector<std::thread::id> fileStartThreads;
    std::map<std::string, int> retries;
    std::vector<std::pair<std::string, DownloadGameError>> retryErrors;
    std::vector<std::pair<std::string, DownloadGameError>> results;
    std::vector<std::string> fileFinishes;
    std::vector<std::chrono::steady_clock::time_point> fileFinishTimes;
    std::vector<Progress> progress;
    int finishedCount = 0;
    bool finishedSuccess = false;
    ResultInfo finishedInfo;
    std::string finishedText;

private:
    std::condition_variable m_finished;
    std::vector<uint64_t> m_ids;
};

// A small command-line downloader over the engine's C interface, so the engine can be run as a
// whole process: killed in the middle by the crash tests, timed beside curl and aria2c by
// bench/fetchcore.
//
//   fetchcore_get [--limit BYTES_PER_SECOND] [--log FILE] [--no-resume] LIST
//
// LIST holds one file a line, fields separated by tabs: url, target path, size, and optionally
// the head-and-tail MD5 and the whole-file MD5. Exit status 0 when the run succeeded, 1 when it
// failed, 2 for a usage error.

#include "DownloadGameManager.h"
#include "DownloaderCApi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome
{
    std::atomic<int> finished{0};
    std::atomic<int> success{0};
    std::string error;
};

void onFinished(int success, const DownloaderResultInfo *, const char *errorText, void *user)
{
    auto *outcome = static_cast<Outcome *>(user);
    outcome->error = errorText ? errorText : "";
    outcome->success = success;
    outcome->finished = 1;
}

void onLog(int level, const char *text, void *user)
{
    std::fprintf(static_cast<FILE *>(user), "%d %s\n", level, text ? text : "");
}

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t'))
        fields.push_back(field);
    return fields;
}

int usage()
{
    std::fprintf(stderr, "usage: fetchcore_get [--limit BYTES_PER_SECOND] [--log FILE] [--no-resume] LIST\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long long limit = 0;
    const char *logPath = nullptr;
    const char *listPath = nullptr;
    int resume = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--limit" && i + 1 < argc)
            limit = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--log" && i + 1 < argc)
            logPath = argv[++i];
        else if (arg == "--no-resume")
            resume = 0;
        else if (!listPath && arg.rfind("--", 0) != 0)
            listPath = argv[i];
        else
            return usage();
    }
    if (!listPath)
        return usage();
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "fetchcore_get: cannot read %s\n", listPath);
        return 2;
    }
    FILE *log = logPath ? std::fopen(logPath, "w") : nullptr;
    if (log) {
        std::setvbuf(log, nullptr, _IOLBF, 0);
        Downloader_SetLogCallback(onLog, log);
    }
    std::string line;
    int queued = 0;
    while (std::getline(list, line)) {
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() < 3)
            continue;
        const std::string md5 = fields.size() > 3 ? fields[3] : std::string();
        const std::string fullMd5 = fields.size() > 4 ? fields[4] : std::string();
        Downloader_AddDownload(resume, fields[0].c_str(), fields[1].c_str(), md5.c_str(), fullMd5.c_str(),
                               std::strtoull(fields[2].c_str(), nullptr, 10));
        ++queued;
    }
    if (queued == 0)
        return usage();
    if (limit)
        DownloadGameManager::instance()->setMaxDownloadSpeed(limit);
    Outcome outcome;
    const uint64_t id = Downloader_AddFinishedCallback(onFinished, &outcome);
    if (!Downloader_StartDownloads(0)) {
        std::fprintf(stderr, "fetchcore_get: the run did not start\n");
        return 1;
    }
    Downloader_WaitForExit();
    Downloader_RemoveFinishedCallback(id);
    Downloader_SetLogCallback(nullptr, nullptr);
    if (log)
        std::fclose(log);
    if (!outcome.success)
        std::fprintf(stderr, "fetchcore_get: failed: %s\n", outcome.error.c_str());
    return outcome.success ? 0 : 1;
}

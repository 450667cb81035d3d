#pragma once

#include "DownloadTypes.h"
#include "NetWork/GameDataRecords.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

// The statistics of one download run as the game model drives them: the launcher's download
// statistics session stands behind it where a build keeps statistics.
class GameDownloadStats
{
public:
    virtual ~GameDownloadStats() = default;

    // A queued file's address.
    virtual void addExpectedUrl(const std::string &url) = 0;
    // Registers the per-file callbacks with the engine, once per run.
    virtual void attach() = 0;
    // The player stopped the run.
    virtual void markManualCancel() = 0;
    // The run ended: builds and hands over its report, then detaches.
    virtual void finish(bool cancelled, bool succeed, const ResultInfo &info, const std::string &errorText) = 0;
};

// Makes the statistics of a run that has files to fetch, begun for the game data and the
// version being downloaded; null when the build keeps no statistics.
using GameDownloadStatsFactory =
    std::function<std::unique_ptr<GameDownloadStats>(const GameDataInfo &gameData, const QString &version)>;

#pragma once

#include "Game/Model/gamedownloadstats.h"
#include "NetWork/DownloadStats/DownloadStatsSession.h"

#include <QString>

#include <memory>
#include <string>

struct GameDataInfo;

// The game model's statistics of one run, kept by a download statistics session begun for the
// run's game data and version with the launcher's bundle id and device id.
class DownloadStatsSessionAdapter final : public GameDownloadStats
{
public:
    DownloadStatsSessionAdapter(const GameDataInfo &gameData, const QString &version);
    DownloadStatsSessionAdapter(const DownloadStatsSessionAdapter &) = delete;
    DownloadStatsSessionAdapter &operator=(const DownloadStatsSessionAdapter &) = delete;

    void addExpectedUrl(const std::string &url) override;
    void attach() override;
    void markManualCancel() override;
    void finish(bool cancelled, bool succeed, const ResultInfo &info, const std::string &errorText) override;

private:
    DownloadStatsSession m_session;
};

// The statistics factory of a build of that environment: sessions only where the environment
// collects statistics (development and test builds), else an empty factory, so the model keeps
// none.
GameDownloadStatsFactory downloadStatsFactoryFor(const QString &environment);
// The same for this build's environment ("official_global_release" keeps no statistics).
GameDownloadStatsFactory downloadStatsFactoryForThisBuild();

/*
 * Lets the game model drive a DownloadStatsSession through its GameDownloadStats interface,
 * passing each call straight on, and supplies the factory that creates one such adapter per run.
 */
#include "NetWork/DownloadStats/DownloadStatsSessionAdapter.h"

#include "LauncherConstants.h"
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"

// The run is opened here, so expected URLs can be added and attach called right after
// construction. As begin is not called again, an adapter serves a single run.
DownloadStatsSessionAdapter::DownloadStatsSessionAdapter(const GameDataInfo &gameData, const QString &version)
{
    m_session.begin(makeDownloadStatsSessionConfig(gameData, version, NxSDKTools::appBundleId(),
                                                   CommonSDKTools::udid()));
}

void DownloadStatsSessionAdapter::addExpectedUrl(const std::string &url)
{
    m_session.addExpectedUrl(url);
}

void DownloadStatsSessionAdapter::attach()
{
    m_session.attach();
}

void DownloadStatsSessionAdapter::markManualCancel()
{
    m_session.markManualCancel();
}

void DownloadStatsSessionAdapter::finish(bool cancelled, bool succeed, const ResultInfo &info,
                                         const std::string &errorText)
{
    m_session.finish(cancelled, succeed, info, errorText);
}

GameDownloadStatsFactory downloadStatsFactoryFor(const QString &environment)
{
    // Decided once, when the factory is requested; the returned lambda captures nothing and does
    // not look at the environment again.
    if (!isDevOrTestEnvironment(environment))
        return {};
    return [](const GameDataInfo &gameData, const QString &version) -> std::unique_ptr<GameDownloadStats> {
        return std::make_unique<DownloadStatsSessionAdapter>(gameData, version);
    };
}

GameDownloadStatsFactory downloadStatsFactoryForThisBuild()
{
    return downloadStatsFactoryFor(QString::fromLatin1(launcher::kBuildEnvironment));
}

#pragma once

#include "NetWork/RequestSourceClient.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// The launch-server client as the game model sees it: the game data, the resume flags and the
// CDN-auth hosts the test sets, and a pak manifest request that is answered at once (as the
// client's cache does) or when the test says so. Records the manifest requests' trace ids.
class ScriptedRequestSource : public RequestSourceClient
{
    Q_OBJECT

public:
    void SetNotices(std::shared_ptr<RequestSourceNotices>) override {}
    void restoreBiosCheckStateFromConfig() override {}
    void tryShowBiosCheckLayer() override {}
    void checkTotalGameResourceData() override {}
    void requestSource() override {}
    void checkLauncherTranslation(const QString &) override {}
    MainThumbnail getMainThumbnail(const QString &, const QString &) override { return {}; }

    GameDataInfo getGameDataInfo() const override { return gameData; }
    bool IsCdnAuthHost(const QString &url) const override;
    bool supportResumeMajor() const override { return resumeMajor; }
    bool supportResumePak() const override { return resumePak; }
    void fetchUpdatePakManifestList(std::function<void(bool)> callback, const QString &traceId) override;
    QList<RepaireFileInfo> getUpdatePakFiles() const override { return pakFiles; }

    // Calls the callback kept by a request that was not answered at once.
    void answerManifest(bool fetched);

    GameDataInfo gameData;
    bool resumeMajor = true;
    bool resumePak = true;
    // Addresses whose host needs CDN authentication, compared whole.
    QStringList authAddresses;
    QList<RepaireFileInfo> pakFiles;
    // How a manifest request is answered at once; unset: kept for answerManifest.
    std::optional<bool> manifestAnswer = true;
    QStringList manifestRequests;
    // Runs when a manifest request arrives, before it is answered.
    std::function<void()> onManifestRequest;

private:
    std::function<void(bool)> m_pendingManifest;
};

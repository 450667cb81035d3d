/*
 * Answers a manifest request at once or keeps its callback for answerManifest; a second kept
 * request replaces the first.
 */
#include "ScriptedRequestSource.h"

bool ScriptedRequestSource::IsCdnAuthHost(const QString &url) const
{
    return !url.isEmpty() && authAddresses.contains(url);
}

void ScriptedRequestSource::fetchUpdatePakManifestList(std::function<void(bool)> callback, const QString &traceId)
{
    manifestRequests.append(traceId);
    if (onManifestRequest)
        onManifestRequest();
    if (manifestAnswer.has_value()) {
        callback(*manifestAnswer);
        return;
    }
    m_pendingManifest = std::move(callback);
}

void ScriptedRequestSource::answerManifest(bool fetched)
{
    // Emptied before the call, so a callback that asks again can be kept.
    if (auto callback = std::exchange(m_pendingManifest, nullptr))
        callback(fetched);
}

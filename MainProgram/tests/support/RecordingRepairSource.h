#pragma once

#include "RecordingRequestSource.h"

#include <QStringList>

// A launch-server client for the repair: records the manifest requests with their trace ids,
// hands out the repair list the test set, and leaves the result signal to the test.
class RecordingRepairSource : public RecordingRequestSource
{
    Q_OBJECT

public:
    using RecordingRequestSource::RecordingRequestSource;

    void requestMainPackageManifest(const QString &traceId) override { m_manifestRequests.append(traceId); }
    QList<RepaireFileInfo> getRepairFileInfos() const override { return m_repairFiles; }
    bool IsCdnAuthHost(const QString &url) const override
    {
        Q_UNUSED(url);
        return false;
    }

    void setRepairFiles(const QList<RepaireFileInfo> &files) { m_repairFiles = files; }
    QStringList manifestRequests() const { return m_manifestRequests; }
    // Answers the last request: -1 when the list is in place.
    void answer(int code) { emit sigGetMainPackageManifestResult(code); }

private:
    QStringList m_manifestRequests;
    QList<RepaireFileInfo> m_repairFiles;
};

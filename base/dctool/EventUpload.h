#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>

// The upload of a batch of event objects to the collector: one POST to "/collect" whose body
// is 0x00 followed by the AES-128-CBC encryption of the zlib-compressed JSON array.
class GROUNDKIT_EXPORT EventUpload
{
public:
    static constexpr int kAsyncTimeoutMs = 30000;
    static constexpr int kSyncDefaultTimeoutMs = 8000;

    // False (logged once per process) while the collector address or the IV label is not set.
    static bool isConfigured();
    // The body; empty when it cannot be built (compression or encryption failed, or the upload
    // is not configured): the caller then posts nothing and keeps the events.
    static QByteArray buildEventUploadBody(const QList<QJsonObject> &events);
    // POST request to the collector with its headers and transfer time-out.
    static QNetworkRequest makeRequest(int timeoutMs);
    // The 16-byte key and IV of the body.
    static QByteArray bodyKey();
    static QByteArray bodyIv();
};

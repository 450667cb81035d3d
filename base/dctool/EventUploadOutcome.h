#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QJsonValue>

#include <functional>

// How an answer of the event collector is taken (accepted, worth a retry, refused for good),
// and whether the network is known to be offline.
class GROUNDKIT_EXPORT EventUploadOutcome
{
public:
    struct Outcome
    {
        bool success = false;
        bool unrecoverable = false;
    };

    static bool isUnrecoverableHttpStatus(int status);
    static bool isUploadSuccessful(int status, const QByteArray &body);
    // A JSON number that is a whole int, or a text of base-10 digits (with an optional sign),
    // is a code; isCode tells whether the value was one. Anything else is no code at all.
    static int jsonCodeAsInt(const QJsonValue &value, bool *isCode = nullptr);
    static Outcome classifyUploadOutcome(int status, const QByteArray &body);

    // Loads Qt's reachability backend on the application's thread (blocking from others).
    static void ensureReachabilityBackendOnMainThread();
    // True when the network is known not to be online; false without an application object or
    // a backend. Asked on the application's thread.
    static bool isNetworkNotOnline();
    // Replaces the question for tests (an empty function restores it).
    using ReachabilityProbe = std::function<bool()>;
    static void setReachabilityProbe(ReachabilityProbe probe);
};

#pragma once

#include "nxcrypto/NxCrypto.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Small pieces the launch-server client's tests share.
namespace RequestSourceTestKit {

// A launch-server session whose server key is not configured: no envelope can be made.
class NoKeyCrypto : public NxCrypto
{
public:
    const char *serviceName() const override { return "launch-server"; }
    const char *serverPubKeyB64() const override { return ""; }
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int closedLocalPort();
// The object with key set to value, or without key when value is undefined.
QJsonObject withMember(QJsonObject object, const QString &key, const QJsonValue &value);

} // namespace RequestSourceTestKit

/*
 * Finds a local port without a listener and builds changed copies of JSON objects.
 */
#include "RequestSourceTestKit.h"

#include <QTcpServer>

namespace RequestSourceTestKit {

int closedLocalPort()
{
    QTcpServer probe;
    // No port is named, so the system picks a free one.
    if (!probe.listen(QHostAddress::LocalHost))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

QJsonObject withMember(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace RequestSourceTestKit

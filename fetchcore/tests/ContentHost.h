#pragma once

#include "PeerProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// The Python content-host double (tests/peers/content_host.py): serves a folder and can be
// told, per path, to misbehave; reports the requests it received.
class ContentHost
{
public:
    ContentHost() = default;
    ContentHost(const ContentHost &) = delete;
    ContentHost &operator=(const ContentHost &) = delete;

    bool start(const QString &root, bool tls = false);
    void setRules(const QJsonObject &rules);
    QList<QJsonObject> requests() const;
    int requestCount(const QString &path) const;
    int port() const { return m_peer.port(); }
    QString url(const QString &path) const;
    QString errorText() const { return m_peer.errorText(); }

private:
    QTemporaryDir m_dir;
    PeerProcess m_peer;
    bool m_tls = false;
};

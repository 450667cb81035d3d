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

    // tls: HTTPS with a self-signed certificate that no client trusts.
    bool start(const QString &root, bool tls = false);
    // HTTPS with a certificate of a test CA made for the run, which clients trust through a
    // setting naming caFile().
    bool startWithTestCa(const QString &root);
    QString caFile() const { return m_peer.readyInfo().value(QStringLiteral("ca")).toString(); }
    void setRules(const QJsonObject &rules);
    QList<QJsonObject> requests() const;
    int requestCount(const QString &path) const;
    int port() const { return m_peer.port(); }
    QString url(const QString &path) const;
    QString errorText() const { return m_peer.errorText(); }

private:
    bool startPeer(const QString &root, const QStringList &tlsArguments);

    QTemporaryDir m_dir;
    PeerProcess m_peer;
    bool m_tls = false;
};

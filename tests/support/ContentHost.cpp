/*
 * Controls the Python peer through one temporary folder: rules go out in rules.json, and requests
 * come back from requests.log as one JSON object per line. Call a start function before url(),
 * which needs the peer's port and the scheme settled at the start.
 */
#include "ContentHost.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

bool ContentHost::start(const QString &root, bool tls)
{
    return startPeer(root, tls ? QStringList{"--tls"} : QStringList());
}

bool ContentHost::startWithTestCa(const QString &root)
{
    return startPeer(root, {"--tls-dir", m_dir.filePath("certs")});
}

bool ContentHost::startPeer(const QString &root, const QStringList &tlsArguments)
{
    // Either form of TLS argument, "--tls" or "--tls-dir", makes url() give https.
    m_tls = !tlsArguments.isEmpty();
    const QStringList arguments = QStringList{"--root", root, "--rules", m_dir.filePath("rules.json"),
                                              "--log", m_dir.filePath("requests.log")}
                                  + tlsArguments;
    return m_peer.start("content_host.py", arguments);
}

void ContentHost::setRules(const QJsonObject &rules)
{
    // The rename at commit() keeps the peer from reading half-written rules.
    QSaveFile file(m_dir.filePath("rules.json"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(rules).toJson());
        file.commit();
    }
}

QList<QJsonObject> ContentHost::requests() const
{
    QList<QJsonObject> list;
    QFile file(m_dir.filePath("requests.log"));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    // An empty or half-written last line is no JSON object and is skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            list << doc.object();
    }
    return list;
}

int ContentHost::requestCount(const QString &path) const
{
    int count = 0;
    // The query is cut off first, so "/a.zip?x=1" counts for "/a.zip".
    for (const QJsonObject &request : requests())
        count += request.value("path").toString().section('?', 0, 0) == path ? 1 : 0;
    return count;
}

QString ContentHost::url(const QString &path) const
{
    // The path takes no leading slash.
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_tls ? "https" : "http").arg(port()).arg(path);
}

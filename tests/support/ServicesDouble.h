#pragma once

#include "PeerProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class TestEnvironment;

// tests/peers/services_double.py run for one test: started on a folder of its own with the
// given arguments, it prints its ports, its test CA and its public keys on its ready line. The
// control calls (/_script, /_received) go to its first port over a connection of their own that
// trusts that CA, so they never share one with the code under test.
class ServicesDouble
{
public:
    // Starts the double with "--dir folder" and the extra arguments, and waits for it.
    bool start(const QString &folder, const QStringList &arguments = {});
    void stop() { m_peer.stop(); }
    QString errorText() const { return m_peer.errorText(); }

    QJsonObject readyInfo() const { return m_peer.readyInfo(); }
    // Its ports in the order it listed them (one unless it was started with --ports).
    QList<int> ports() const;
    int port() const;
    // "https://127.0.0.1:<port>", of the first port unless another is given.
    QString baseUrl(int port = 0) const;
    QString caFile() const;
    // A string the ready line carries, such as a public key.
    QString info(const QString &key) const;

    // Writes the settings into env, with "serviceCaFile" naming the double's CA unless they
    // name another. The library under test must re-read them.
    void pointSettings(TestEnvironment &env, QMap<QString, QString> values) const;

    // Adds a script (see services_double.py); true when the double took it.
    bool script(const QJsonObject &script);
    // What the double recorded for a path (without its query), oldest first.
    QJsonArray received(const QString &path);

private:
    QByteArray control(const QString &path, const QByteArray &body);

    PeerProcess m_peer;
};

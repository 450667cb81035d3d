#pragma once

#include "ServicesDouble.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class LaunchDomainManager;
class TestEnvironment;

// The services double as the launch server: one process with two HTTPS ports (primary and
// backup) under one test CA. start() points the settings launchServerPrimaryUrl,
// launchServerBackupUrl, serviceCaFile and the services' public keys (launchServerPubKey,
// accountServerPubKey) at it, adds the extra settings, and reloads them.
class LaunchServerDouble
{
public:
    bool start(TestEnvironment &env, const QMap<QString, QString> &extraSettings = {});
    // As start(), for the launch server's sealed API: the double signs with TovServicePeer's key
    // text and the settings also carry the launcher's key pair (aesOpenApi). Extra arguments go to the double (such as "--world <folder>").
    bool startSealed(TestEnvironment &env, const QMap<QString, QString> &extraSettings = {},
                     const QStringList &arguments = {});
    void stop() { m_double.stop(); }
    // Writes the settings of the start again with these added (or replaced), and reloads them:
    // for values that name the double itself, such as the login server's origin.
    void addSettings(TestEnvironment &env, const QMap<QString, QString> &more);
    QString errorText() const { return m_double.errorText(); }

    int primaryPort() const { return m_primaryPort; }
    int backupPort() const { return m_backupPort; }
    QString primaryUrl() const;
    QString backupUrl() const;
    QString caFile() const { return m_ca; }
    // The launch domains of the primary address alone (a failed request reaches its handler
    // without a second attempt), their state kept in the test's folder.
    std::unique_ptr<LaunchDomainManager> primaryDomains(const TestEnvironment &env) const;

    // Adds a script (see services_double.py: path, port, status, body, delay_ms, drop, times,
    // headers); true when the double took it.
    bool script(const QJsonObject &script);
    // What the double recorded for a path (without its query), oldest first.
    QJsonArray received(const QString &path);
    // The records of a path that arrived on one port.
    QJsonArray receivedOn(const QString &path, int port);

private:
    bool startWith(TestEnvironment &env, const QStringList &arguments, QMap<QString, QString> settings);

    ServicesDouble m_double;
    int m_primaryPort = 0;
    int m_backupPort = 0;
    QString m_ca;
    QMap<QString, QString> m_settings;
};

/*
 * Starts the services double on two ports and points the launcher's settings at it. start() and
 * startSealed() differ only in arguments and settings; both end in startWith(), which asks the
 * running double for its ports, CA file and public keys and passes the settings on to
 * addSettings(). The settings are kept in m_settings, so a later addition writes the whole set
 * again. The addresses are built from the ports, so they mean something only after a successful
 * start.
 */
#include "LaunchServerDouble.h"

#include "NetWork/LaunchDomainManager.h"
#include "TestEnvironment.h"
#include "TovServicePeer.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include <QDateTime>

std::unique_ptr<LaunchDomainManager> LaunchServerDouble::primaryDomains(const TestEnvironment &env) const
{
    return std::make_unique<LaunchDomainManager>(primaryUrl(), QString(),
                                                 env.path(QStringLiteral("launch_domain_state.json")),
                                                 [] { return QDateTime::currentMSecsSinceEpoch(); });
}

bool LaunchServerDouble::start(TestEnvironment &env, const QMap<QString, QString> &extraSettings)
{
    return startWith(env, {}, extraSettings);
}

bool LaunchServerDouble::startSealed(TestEnvironment &env, const QMap<QString, QString> &extraSettings,
                                     const QStringList &arguments)
{
    QMap<QString, QString> settings{{QStringLiteral("aesOpenApi"), QString::fromLatin1(TovServicePeer::kKeyPair)}};
    // Inserted second, so a caller's aesOpenApi replaces the default pair.
    settings.insert(extraSettings);
    return startWith(env, QStringList{QStringLiteral("--sign-key"), QString::fromLatin1(TovServicePeer::kSignKeyText)}
                              + arguments,
                     settings);
}

bool LaunchServerDouble::startWith(TestEnvironment &env, const QStringList &arguments, QMap<QString, QString> extraSettings)
{
    if (!m_double.start(env.path(QStringLiteral("double")), QStringList{QStringLiteral("--ports"), QStringLiteral("2")}
                                                                + arguments))
        return false;
    const QList<int> ports = m_double.ports();
    if (ports.size() != 2)
        return false;
    // Set before the settings below, because primaryUrl() and backupUrl() read these members.
    m_primaryPort = ports.at(0);
    m_backupPort = ports.at(1);
    m_ca = m_double.caFile();
    QMap<QString, QString> settings{{QStringLiteral("launchServerPrimaryUrl"), primaryUrl()},
                                    {QStringLiteral("launchServerBackupUrl"), backupUrl()}};
    for (const char *key : {"launchServerPubKey", "accountServerPubKey"})
        settings.insert(QString::fromLatin1(key), m_double.info(QString::fromLatin1(key)));
    // Last, so a test can replace even the addresses and keys, for example launchServerBackupUrl
    // alone.
    settings.insert(extraSettings);
    // Drops what an earlier start or addSettings() left behind.
    m_settings.clear();
    addSettings(env, settings);
    return true;
}

void LaunchServerDouble::addSettings(TestEnvironment &env, const QMap<QString, QString> &more)
{
    m_settings.insert(more);
    m_double.pointSettings(env, m_settings);
    // Both settings modules are reloaded after the write, so that they take up the new values.
    groundkit::settings::reload();
    launcher_core::settings::reload();
}

QString LaunchServerDouble::primaryUrl() const
{
    return m_double.baseUrl(m_primaryPort);
}

QString LaunchServerDouble::backupUrl() const
{
    return m_double.baseUrl(m_backupPort);
}

bool LaunchServerDouble::script(const QJsonObject &script)
{
    return m_double.script(script);
}

QJsonArray LaunchServerDouble::received(const QString &path)
{
    return m_double.received(path);
}

QJsonArray LaunchServerDouble::receivedOn(const QString &path, int port)
{
    QJsonArray onPort;
    for (const QJsonValue &entry : received(path)) {
        // A record without a port reads as 0 and so matches no real port.
        if (entry.toObject().value(QStringLiteral("port")).toInt() == port)
            onPort.append(entry);
    }
    return onPort;
}

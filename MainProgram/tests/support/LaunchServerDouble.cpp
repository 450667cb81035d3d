#include "LaunchServerDouble.h"

#include "TestEnvironment.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

bool LaunchServerDouble::start(TestEnvironment &env, const QMap<QString, QString> &extraSettings)
{
    if (!m_double.start(env.path(QStringLiteral("double")), {QStringLiteral("--ports"), QStringLiteral("2")}))
        return false;
    const QList<int> ports = m_double.ports();
    if (ports.size() != 2)
        return false;
    m_primaryPort = ports.at(0);
    m_backupPort = ports.at(1);
    m_ca = m_double.caFile();
    QMap<QString, QString> settings{{QStringLiteral("launchServerPrimaryUrl"), primaryUrl()},
                                    {QStringLiteral("launchServerBackupUrl"), backupUrl()}};
    settings.insert(extraSettings);
    m_double.pointSettings(env, settings);
    groundkit::settings::reload();
    launcher_core::settings::reload();
    return true;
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
        if (entry.toObject().value(QStringLiteral("port")).toInt() == port)
            onPort.append(entry);
    }
    return onPort;
}

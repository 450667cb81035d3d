/*
 * Runs the services double inside the folder of a test environment and points the library at it by
 * writing its address and CA file as settings and reloading them. The settings are built only
 * after the double has started, because they contain its port.
 */
#include "LogServiceDouble.h"

#include "groundkit_settings.h"

const QString LogServiceDouble::kLogPath = QStringLiteral("/logservice/v4");
const QString LogServiceDouble::kDumpPath = QStringLiteral("/crash/crashreport/v2");

bool LogServiceDouble::start(TestEnvironment &env, const QMap<QString, QString> &extraSettings)
{
    if (!m_double.start(env.path("double")))
        return false;
    QMap<QString, QString> values = settings();
    // Equal keys are overwritten, so an extra setting of the test wins over the default one.
    values.insert(extraSettings);
    env.setSettings(values);
    groundkit::settings::reload();
    return true;
}

QMap<QString, QString> LogServiceDouble::settings() const
{
    return {{QStringLiteral("logServiceHost"), QStringLiteral("127.0.0.1:%1").arg(m_double.port())},
            {QStringLiteral("serviceCaFile"), m_double.caFile()}};
}

bool LogServiceDouble::script(const QString &path, int status, int delayMs, int times)
{
    QJsonObject script{{"path", path}, {"delay_ms", delayMs}, {"times", times}};
    if (status != 0)
        script.insert(QStringLiteral("status"), status);
    return m_double.script(script);
}

QJsonArray LogServiceDouble::received(const QString &path)
{
    return m_double.received(path);
}

QJsonArray LogServiceDouble::receivedSinceMark(const QString &path)
{
    const QJsonArray all = received(path);
    QJsonArray since;
    // An unmarked path starts at 0; with a mark of 2 and five requests, entries 2 to 4 are
    // returned.
    for (qsizetype i = m_marks.value(path); i < all.size(); ++i)
        since.append(all.at(i));
    return since;
}

/*
 * Wraps the services double for crash-report tests: start() points the settings at it, the script
 * calls choose its answers, and uploader() makes a client for it. The mark is an index into the
 * list of received requests, which lets a test look at its own requests only.
 */
#include "CrashServiceDouble.h"

#include "groundkit_settings.h"

const QString CrashServiceDouble::kPath = QStringLiteral("/crash/crashreport/v2");

bool CrashServiceDouble::start(TestEnvironment &env)
{
    if (!m_double.start(env.path("double")))
        return false;
    m_base = m_double.baseUrl();
    env.setSettings(settings());
    // Reloaded only after the new settings are in place, so the double's address and CA file are
    // read.
    groundkit::settings::reload();
    return true;
}

QMap<QString, QString> CrashServiceDouble::settings() const
{
    return {{QStringLiteral("logServiceHost"), QStringLiteral("127.0.0.1:%1").arg(m_double.port())},
            {QStringLiteral("serviceCaFile"), m_double.caFile()}};
}

bool CrashServiceDouble::script(int status, int delayMs, int times, bool drop)
{
    QJsonObject script{{"path", kPath}, {"delay_ms", delayMs}, {"times", times}, {"drop", drop}};
    // Without a status entry the double gives its normal answer.
    if (status != 0)
        script.insert(QStringLiteral("status"), status);
    return m_double.script(script);
}

bool CrashServiceDouble::scriptDump(const QString &fileName, int status, int times)
{
    return m_double.script({{"path", kPath + QLatin1Char('|') + fileName}, {"status", status}, {"times", times}});
}

QJsonArray CrashServiceDouble::received()
{
    return m_double.received(kPath);
}

QJsonArray CrashServiceDouble::receivedSinceMark()
{
    const QJsonArray all = received();
    QJsonArray since;
    // With a mark of 3 and five requests received, entries 3 and 4 are returned.
    for (qsizetype i = m_mark; i < all.size(); ++i)
        since.append(all.at(i));
    return since;
}

std::unique_ptr<DmpUploader> CrashServiceDouble::uploader(const QString &dmpDir, const QString &logDir)
{
    auto made = std::make_unique<DmpUploader>();
    made->dmpDir = dmpDir;
    made->logDir = logDir;
    made->uploadUrl = url();
    mark();
    return made;
}

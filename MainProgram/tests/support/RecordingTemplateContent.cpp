/*
 * Answers manifest parses with results stored beforehand and keeps the arguments of each call. A
 * test stores the results, lets the client run and then reads the records back. One mutex guards
 * results, asset folder and records, because a parse may run on another thread than the test.
 */
#include "RecordingTemplateContent.h"

#include <QMutexLocker>
#include <QThread>

TemplateManifestParseResult RecordingTemplateContent::parseLangModules(const QJsonObject &modules)
{
    QMutexLocker lock(&m_mutex);
    // The other fields keep their defaults, so schema2 stays false and marks this entry as a
    // schema 1 parse.
    Parse parse;
    parse.modules = modules;
    m_parses.append(parse);
    return m_schema1;
}

TemplateManifestParseResult RecordingTemplateContent::parseTemplateModules(const QJsonObject &modules,
                                                                           const QStringList &langs,
                                                                           qint64 filterTimeMs, bool verifyAssets,
                                                                           const QString &assetBaseDir)
{
    // Result and delay are copied out under the lock and the sleep comes after it, so the test can
    // still call parses() or change results while a verifying parse waits.
    int delayMs = 0;
    TemplateManifestParseResult result;
    {
        QMutexLocker lock(&m_mutex);
        m_parses.append(Parse{true, langs, filterTimeMs, verifyAssets, assetBaseDir, modules});
        // A tag without an entry of its own falls back to m_verified.
        result = verifyAssets ? m_verifiedByTag.value(modules.value(QStringLiteral("tag")).toString(), m_verified)
                              : m_unverified;
        delayMs = verifyAssets ? m_delayMs : 0;
    }
    if (delayMs > 0)
        QThread::msleep(ulong(delayMs));
    return result;
}

QString RecordingTemplateContent::serverTemplateDir()
{
    QMutexLocker lock(&m_mutex);
    return m_serverTemplateDir;
}

void RecordingTemplateContent::setResults(const TemplateManifestParseResult &schema1,
                                          const TemplateManifestParseResult &unverified,
                                          const TemplateManifestParseResult &verified, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    m_schema1 = schema1;
    m_unverified = unverified;
    m_verified = verified;
    m_delayMs = delayMs;
}

void RecordingTemplateContent::setVerifiedFor(const QString &tag, const TemplateManifestParseResult &verified)
{
    QMutexLocker lock(&m_mutex);
    m_verifiedByTag.insert(tag, verified);
}

void RecordingTemplateContent::setServerTemplateDir(const QString &dir)
{
    QMutexLocker lock(&m_mutex);
    m_serverTemplateDir = dir;
}

bool RecordingTemplateContent::loadConfig(const QString &path)
{
    return m_config.loadFromQrc(path);
}

QList<RecordingTemplateContent::Parse> RecordingTemplateContent::parses() const
{
    QMutexLocker lock(&m_mutex);
    return m_parses;
}

void RecordingTemplateContent::clear()
{
    QMutexLocker lock(&m_mutex);
    // Only the records go; the stored results, the delay and the folder stay in force.
    m_parses.clear();
}

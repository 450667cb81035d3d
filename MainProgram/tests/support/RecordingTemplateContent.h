#pragma once

#include "Content/launcherconfig.h"
#include "NetWork/TemplateContentAccess.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// The content model as the launch-server client sees it, answered by the test: canned parse
// results (the verifying one after a delay), a stated asset folder and a configuration of its
// own. Records every parse's arguments; the verifying parse runs on a pool thread.
class RecordingTemplateContent : public TemplateContentAccess
{
public:
    struct Parse
    {
        bool schema2 = false;
        QStringList langs;
        qint64 filterTimeMs = 0;
        bool verifyAssets = false;
        QString assetBaseDir;
        QJsonObject modules;
    };

    TemplateManifestParseResult parseLangModules(const QJsonObject &modules) override;
    TemplateManifestParseResult parseTemplateModules(const QJsonObject &modules, const QStringList &langs,
                                                     qint64 filterTimeMs, bool verifyAssets,
                                                     const QString &assetBaseDir) override;
    QString serverTemplateDir() override;
    const LauncherConfig &launcherConfig() override { return m_config; }

    // The results handed out: schema 1, schema 2 unverified, schema 2 verified (after delayMs).
    void setResults(const TemplateManifestParseResult &schema1, const TemplateManifestParseResult &unverified,
                    const TemplateManifestParseResult &verified, int delayMs = 0);
    // The verified result for modules whose "tag" is tag, in place of the one above.
    void setVerifiedFor(const QString &tag, const TemplateManifestParseResult &verified);
    void setServerTemplateDir(const QString &dir);
    // Loads the configuration from a file (or the built-in one when empty).
    bool loadConfig(const QString &path = QString());
    QList<Parse> parses() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Parse> m_parses;
    TemplateManifestParseResult m_schema1;
    TemplateManifestParseResult m_unverified;
    TemplateManifestParseResult m_verified;
    QMap<QString, TemplateManifestParseResult> m_verifiedByTag;
    int m_delayMs = 0;
    QString m_serverTemplateDir;
    LauncherConfig m_config;
};

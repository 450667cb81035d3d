#pragma once

#include "NetWork/GameDataRecords.h"

#include "platform/SafeRemoval.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An install folder made in the test, with a manifest whose full MD5 values come from Python's
// hashlib (digest_tool.py full), never from the code under test.
class ValidationTree
{
public:
    ValidationTree();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.filePath(QStringLiteral("install")); }
    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }

    bool write(const QString &relative, const QByteArray &data) const;
    // A manifest entry for a file of the tree, with its size and its hashlib MD5.
    RepaireFileInfo entryFor(const QString &relative) const;
    // Entries for several files with one run of the digest tool.
    QList<RepaireFileInfo> entriesFor(const QStringList &relatives) const;
    static QString pythonMd5(const QString &path);

    // Every entry below root (folders, files, links), relative, never through a link.
    QSet<QString> entries() const;

private:
    QTemporaryDir m_dir;
};

// Removal calls that fail for the entries with the given base names and do the rest.
class FailingRemovals : public SafeRemoval::FileOperations
{
public:
    explicit FailingRemovals(const QStringList &names)
        : m_names(names)
    {
    }
    int unlinkAt(int folderFd, const char *name, int flags) const override;

private:
    QStringList m_names;
};

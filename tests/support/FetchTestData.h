#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>

// Test files with bytes that differ along the file, and their digests computed by Python.
class FetchTestData
{
public:
    static QByteArray patternBytes(qint64 size, quint32 seed = 0x9e3779b9u);
    static QString pythonDigest(const QString &mode, const QString &path); // "headtail" or "full"
    // Head-and-tail and whole-file digests of many files in one Python run.
    static QList<QPair<QString, QString>> pythonDigests(const QStringList &paths);
};

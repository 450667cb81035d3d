#pragma once

#include <QByteArray>
#include <QString>

// Test files with bytes that differ along the file, and their digests computed by Python.
class FetchTestData
{
public:
    static QByteArray patternBytes(qint64 size, quint32 seed = 0x9e3779b9u);
    static QString pythonDigest(const QString &mode, const QString &path); // "headtail" or "full"
};

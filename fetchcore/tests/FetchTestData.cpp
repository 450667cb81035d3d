/*
 * Supplies repeatable test bytes and file digests computed by a separate Python script.
 */
#include "FetchTestData.h"

#include "PeerProcess.h"

#include <QDebug>

QByteArray FetchTestData::patternBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = seed;
    for (qint64 i = 0; i < size; ++i) {
        // Wraps modulo 2^32; the top byte is used because the low bits repeat quickly. Seed 0
        // gives 0x3C first.
        state = state * 1664525u + 1013904223u;
        data[i] = char(state >> 24);
    }
    return data;
}

QString FetchTestData::pythonDigest(const QString &mode, const QString &path)
{
    QString error;
    const QByteArray out = PeerProcess::runOnce("digest_tool.py", {mode, path}, {}, &error);
    if (out.isEmpty())
        qWarning() << "digest_tool failed:" << error;
    return QString::fromLatin1(out.trimmed());
}

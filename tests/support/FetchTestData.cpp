/*
 * Makes repeatable file contents from a seed, and has a Python script compute the digests, so that
 * they do not depend on the C++ code under test.
 */
#include "FetchTestData.h"

#include "PeerProcess.h"

#include <QDebug>

QByteArray FetchTestData::patternBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = seed;
    char *bytes = data.data();
    for (qint64 i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits. The top byte is used because the low byte of such
        // a sequence repeats after at most 256 steps.
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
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

QList<QPair<QString, QString>> FetchTestData::pythonDigests(const QStringList &paths)
{
    QString error;
    const QByteArray out = PeerProcess::runOnce("digest_tool.py", QStringList{"both"} + paths, {}, &error);
    QList<QPair<QString, QString>> digests;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // The empty piece after the last newline has one part and is dropped.
        if (parts.size() == 2)
            digests.append({QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1])});
    }
    // A short list is still returned, and its pairs may no longer line up with paths.
    if (digests.size() != paths.size())
        qWarning() << "digest_tool failed:" << error;
    return digests;
}

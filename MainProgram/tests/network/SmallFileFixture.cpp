/*
 * Generates test file contents by formula, gets MD5 values by passing data to a Python process,
 * and flattens the host's recorded requests into strings that a test can compare as a list.
 */
#include "SmallFileFixture.h"

#include "TestEnvironment.h"

#include <QJsonObject>

namespace SmallFileFixture {

QByteArray body(int size, int seed)
{
    QByteArray bytes;
    bytes.reserve(size);
    // 31 is odd, so i * 31 alone would repeat every 256 bytes; i / 251 shifts the pattern as it
    // goes, so a block written at the wrong offset shows. With seed 1, byte 0 is 101 and byte 256
    // is 102.
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 31 + seed * 101 + i / 251) % 256));
    return bytes;
}

QString md5(const QByteArray &data)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys\nprint(hashlib.md5(sys.stdin.buffer.read()).hexdigest())"), {}, data));
}

QString tmpName(const QString &url)
{
    return QString::fromLatin1(TestEnvironment::runPython(
               QStringLiteral("import hashlib,sys\nprint(hashlib.md5(sys.argv[1].encode('latin-1')).hexdigest())"),
               {url}))
           + QStringLiteral(".tmp");
}

QStringList requestLines(const ContentHost &host, const QString &path)
{
    QStringList lines;
    for (const QJsonObject &request : host.requests()) {
        const QString requestPath = request.value("path").toString();
        if (!path.isEmpty() && requestPath != path)
            continue;
        QString line = request.value("method").toString();
        if (path.isEmpty())
            line += QLatin1Char(' ') + requestPath;
        const QString range = request.value("headers").toObject().value("Range").toString();
        if (!range.isEmpty())
            line += QLatin1Char(' ') + range;
        lines << line;
    }
    return lines;
}

} // namespace SmallFileFixture

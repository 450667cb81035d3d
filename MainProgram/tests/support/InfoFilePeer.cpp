/*
 * Runs info_file.py as a process of its own for each read or write and blocks until it ends. run()
 * carries both: JSON goes in through standard input, a reading comes back as a JSON object on
 * standard output, and a non-zero exit code counts as failure.
 */
#include "InfoFilePeer.h"

#include "TestEnvironment.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

QString script()
{
    return TestEnvironment::peersDir() + QStringLiteral("/info_file.py");
}

bool run(const QStringList &arguments, const QByteArray &input, QByteArray *output)
{
    QProcess process;
    process.start(TestEnvironment::python(), QStringList{script()} + arguments);
    if (!process.waitForStarted(10000))
        return false;
    process.write(input);
    // Ends the script's input once the pending bytes are written; a script reading to the end
    // would otherwise wait until the 60 s limit kills the call.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("info_file.py failed: %s", process.readAllStandardError().constData());
        return false;
    }
    // Null from write(), which needs only the exit code.
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace

bool InfoFilePeer::write(const QString &path, const QByteArray &json, Hash hash)
{
    const QString mode = hash == Hash::Good ? QStringLiteral("good") : hash == Hash::Bad ? QStringLiteral("bad")
                                                                                         : QStringLiteral("none");
    return run({QStringLiteral("write"), path, QStringLiteral("--hash"), mode}, json, nullptr);
}

InfoFilePeer::Reading InfoFilePeer::read(const QString &path)
{
    Reading reading;
    QByteArray output;
    if (!run({QStringLiteral("read"), path}, {}, &output)) {
        reading.status = QStringLiteral("failed");
        return reading;
    }
    // Output that is no JSON object parses to an empty one, which gives an empty status rather
    // than "failed".
    const QJsonObject object = QJsonDocument::fromJson(output).object();
    reading.status = object.value(QStringLiteral("status")).toString();
    reading.array = object.value(QStringLiteral("array")).toArray();
    reading.compact = object.value(QStringLiteral("compact")).toBool();
    return reading;
}

QJsonValue InfoFilePeer::firstValue(const QJsonArray &array, const QString &key)
{
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        // A key stored with a JSON null counts as found and returns Null, not Undefined.
        if (element.isObject() && object.contains(key))
            return object.value(key);
    }
    return QJsonValue(QJsonValue::Undefined);
}

#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

// The hashed JSON info files as tests/peers/info_file.py reads and writes them, independently
// of the code under test.
class InfoFilePeer
{
public:
    enum class Hash { Good, Bad, None };

    struct Reading
    {
        // "ok", "missing", "empty", "nohash", "mismatch" or "notarray"; "failed" when the peer
        // did not run.
        QString status;
        QJsonArray array;     // only with "ok"
        bool compact = false; // the JSON text has no blanks between tokens
    };

    // Writes json byte for byte, then a line feed and its digest (or a wrong one, or none).
    static bool write(const QString &path, const QByteArray &json, Hash hash = Hash::Good);
    static Reading read(const QString &path);
    // The value of key in the first object that holds it; undefined when none does.
    static QJsonValue firstValue(const QJsonArray &array, const QString &key);
};

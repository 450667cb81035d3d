/*
 * Has a peer script decrypt the log file and turns the "records" array of its JSON answer into a
 * list of strings.
 */
#include "LocalLogRecords.h"

#include "PeerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QStringList LocalLogRecords::read(const QString &path, QString *error)
{
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("local_log_decrypt.py"),
                                                {path, QStringLiteral("6B0E4D93A7F125C8E3609DB4AF17285C"),
                                                 QStringLiteral("D34F0B6E82A9C157F6E03BD9A24C7E15")},
                                                {}, error);
    QStringList records;
    // Empty or unreadable output parses to an empty object, so a failed run ends as an empty list
    // without a check of its own.
    const QJsonArray array = QJsonDocument::fromJson(out).object().value(QStringLiteral("records")).toArray();
    for (const QJsonValue &value : array)
        records << value.toString();
    return records;
}

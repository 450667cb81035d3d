/*
 * Decrypts local log text with tools outside the program, using the same key and IV for both ways.
 * Whole files go to a helper script that answers with JSON records, single lines to the openssl
 * command.
 */
#include "LocalLogReader.h"

#include "PeerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

QStringList LocalLogReader::decryptFile(const QString &path, QString *error)
{
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("local_log_decrypt.py"),
                                                {path, keyHex(), ivHex()}, {}, error);
    if (out.isEmpty())
        return {};
    QStringList records;
    // Output that is not the expected JSON ends as an empty list, because each step of this chain
    // yields an empty value.
    const QJsonArray array = QJsonDocument::fromJson(out).object().value("records").toArray();
    for (const QJsonValue &value : array)
        records << value.toString();
    return records;
}

// error must point to a string, as failures are written through it.
QByteArray LocalLogReader::decryptLineWithOpenssl(const QByteArray &base64Line, QString *error)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-ctr"),
                   QStringLiteral("-K"), keyHex(), QStringLiteral("-iv"), ivHex(),
                   QStringLiteral("-base64"), QStringLiteral("-A")});
    if (!openssl.waitForStarted(10000)) {
        *error = openssl.errorString();
        return {};
    }
    openssl.write(base64Line.trimmed() + '\n');
    // openssl reads until its input ends; with the channel open it would wait until the time
    // limit.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAllStandardError());
        return {};
    }
    return openssl.readAllStandardOutput();
}

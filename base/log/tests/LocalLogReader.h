#pragma once

#include <QString>
#include <QStringList>

// Reads encrypted local log files outside the code under test: the Python peer decrypts every
// line with its own AES-128-CTR, and single lines can be checked with the openssl command line.
class LocalLogReader
{
public:
    // The default key and counter block the library is built with.
    static QString keyHex() { return QStringLiteral("6B0E4D93A7F125C8E3609DB4AF17285C"); }
    static QString ivHex() { return QStringLiteral("D34F0B6E82A9C157F6E03BD9A24C7E15"); }

    // Plain records of the file in order; error set when the file cannot be read or decrypted.
    static QStringList decryptFile(const QString &path, QString *error);
    // One stored Base64 line decrypted by "openssl enc -d -aes-128-ctr".
    static QByteArray decryptLineWithOpenssl(const QByteArray &base64Line, QString *error);
};

#pragma once

#include <QString>
#include <QStringList>

// The plain records of an encrypted local log file, decrypted outside the code under test by
// tests/peers/local_log_decrypt.py with the key and counter block the build uses by default.
class LocalLogRecords
{
public:
    // Empty (and the reason in error) when the file cannot be read or decrypted.
    static QStringList read(const QString &path, QString *error = nullptr);
};

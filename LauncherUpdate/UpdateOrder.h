#pragma once

#include "platform/RemovalChecks.h"

#include <QString>

// The launcher-update object the main program hands over, read from its decrypted text. The
// archive it names is unpacked into the install root and its programs are run afterwards, so an
// order is only usable when every member that reaches a path, an address or a check is sound.
class UpdateOrder
{
public:
    // False when the text is no JSON object (or did not decrypt).
    static bool parse(const QString &plainText, UpdateOrder &order);
    // The base64 text decrypted with the launcher's pair; false (and empty) when it does not.
    static bool decrypt(const QString &encrypted, QString &plainText);

    // Empty when the order is usable, else what is wrong with it, for the log.
    QString unusableReason() const;

    QString version;
    QString downloadUrl;
    // Lower case once usable.
    QString firstLastMbMd5;
    double fileSize = 0;
    bool forced = false;

    // The size as a byte count; only meaningful for a usable order.
    qint64 byteCount() const;
};

// A version is installed when the current one is empty or compares lower, number by number.
bool isNewerVersion(const QString &current, const QString &offered);

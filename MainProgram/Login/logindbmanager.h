#pragma once

#include "Login/logindata.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The login database: one SQLite file in the launcher's data folder whose single table holds
// the signed-in account's record, the row key and the record both AES-192-CBC encrypted with a
// per-user key and IV kept, protected, in the user's registry.
class LoginDbManager
{
public:
    LoginDbManager() = default;
    ~LoginDbManager();
    LoginDbManager(const LoginDbManager &) = delete;
    LoginDbManager &operator=(const LoginDbManager &) = delete;

    // The process-wide manager; its first use opens "presistentData.db", once.
    static LoginDbManager &instance();

    // The folder of the database: <application-data root>/VeldmarkLauncherGlobal/data.
    static QString dataFolder();

    // Opens or creates the file in the data folder and makes sure the table exists.
    bool init(const QString &fileName);
    // The stored record of the launcher's environment as JSON text; true when a row was found
    // and its text is not empty. json is left alone when no row is found.
    bool queryJson(QString &json);
    // The stored record read into data; false when there is none or it is not valid JSON.
    bool query(LoginData &data);
    // Deletes every stored row.
    bool clear();

private:
    QSqlDatabase m_db;
};

// The plain key and IV texts of the record cipher (24 and 16 characters), made and stored
// first when they are missing or unreadable.
QString getOrCreateKey();
QString getOrCreateIV();

// The current user's data protection with the login key material's entropy; empty on failure.
QByteArray dpapiProtect(const QByteArray &plain);
QByteArray dpapiUnprotect(const QByteArray &blob);

// length characters from A-Z, a-z and 0-9, each an unbiased choice by the low 6 bits of a
// 64-bit draw (62 and 63 are drawn again). The first form draws from the system's generator.
QString generateRandomString(int length);
QString generateRandomString(int length, const std::function<quint64()> &draw);

// AES-192-CBC with PKCS#7 padding; empty when the key is not 24 bytes, the IV not 16, or the
// cipher fails.
QByteArray aes192CbcEncrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv);

// Tests: replaces the protection that new key material goes through (an empty function
// restores dpapiProtect).
void setKeyMaterialProtector(std::function<QByteArray(const QByteArray &plain)> protector);

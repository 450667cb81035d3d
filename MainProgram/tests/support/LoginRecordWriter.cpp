/*
 * Encrypts the build's environment name and a login record with the program's key and IV and
 * stores them as one row of a SQLite file. writeLoginRecord() prepares the folder, the cipher
 * texts and a connection of its own; writeRow() makes the table and puts the row in. Each failing
 * step returns through fail(), which fills the caller's error text when there is one.
 */
#include "LoginRecordWriter.h"

#include "LauncherConstants.h"
#include "Login/logindbmanager.h"

#include <QAtomicInt>
#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool writeRow(QSqlDatabase &db, const QByteArray &env, const QByteArray &data, QString *error)
{
    if (!db.open())
        return fail(error, db.lastError().text());
    QSqlQuery create(db);
    if (!create.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS Data (env BLOB PRIMARY KEY, data BLOB)"))
        || !create.exec())
        return fail(error, create.lastError().text());
    // Prepared only after the table exists, since SQLite resolves table names while preparing.
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT OR REPLACE INTO Data (env, data) VALUES (?, ?)")))
        return fail(error, insert.lastError().text());
    // The encrypted name is the primary key: the same key and IV give the same bytes, so a second
    // record replaces the first.
    insert.addBindValue(env);
    insert.addBindValue(data);
    if (!insert.exec())
        return fail(error, insert.lastError().text());
    return true;
}

} // namespace

bool writeLoginRecord(const QJsonObject &record, QString *error)
{
    const QString folder = LoginDbManager::dataFolder();
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot make ") + folder);
    const QByteArray key = getOrCreateKey().toUtf8();
    const QByteArray iv = getOrCreateIV().toUtf8();
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const QByteArray env = aes192CbcEncrypt(QByteArray(launcher::kBuildEnvironment), key, iv);
    // The JSON is turned into Base64 before encryption, the environment name is not.
    const QByteArray data = aes192CbcEncrypt(json.toBase64(), key, iv);
    if (env.isEmpty() || data.isEmpty())
        return fail(error, QStringLiteral("the record cipher failed"));

    // Gives each call its own connection name: "writeLoginRecord-0", then "writeLoginRecord-1".
    static QAtomicInt serial;
    const QString connection = QStringLiteral("writeLoginRecord-%1").arg(serial.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // Lives in this block because removeDatabase() must not run while a QSqlDatabase still
        // refers to the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(folder + QDir::separator() + QStringLiteral("presistentData.db"));
        ok = writeRow(db, env, data, error);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

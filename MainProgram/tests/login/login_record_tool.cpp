// Writes the demo account into the login database of the current application-data root, with
// the key material of the current registry root, as a signed-in launcher would have left it.
// The record never ends, so a launcher started on these roots is logged in and asks the login
// server for its identity token with the record's tokens.
//   login_record_tool            the built-in demo account
//   login_record_tool FILE       the account a JSON file holds as a login record (the demo
//                                world's "accounts.json")
#include "LoginRecordWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QJsonObject demoRecord()
{
    return QJsonObject{{QStringLiteral("channelUid"), QStringLiteral("demo-channel-uid")},
                       {QStringLiteral("channelName"), QStringLiteral("mobile")},
                       {QStringLiteral("channelToken"), QStringLiteral("demo-channel-token")},
                       {QStringLiteral("expireTime"), 0},
                       {QStringLiteral("nxiToken"), QStringLiteral("demo-nxi-token")},
                       {QStringLiteral("sdkUid"), QStringLiteral("demo-sdk-uid")},
                       {QStringLiteral("channelAppId"), QStringLiteral("demo-app")},
                       {QStringLiteral("unionid"), QStringLiteral("demo-union-id")},
                       {QStringLiteral("accountName"), QStringLiteral("Demo Player")},
                       {QStringLiteral("passportId"), 1001}};
}

bool readRecord(const QString &path, QJsonObject *record, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!document.isObject()) {
        *error = path + QStringLiteral(": not a JSON object ") + parse.errorString();
        return false;
    }
    *record = document.object();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The database driver is a plugin, which needs the application object.
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() > 2) {
        std::fprintf(stderr, "usage: login_record_tool [ACCOUNT_JSON]\n");
        return 2;
    }
    QString error;
    QJsonObject record = demoRecord();
    if (arguments.size() == 2 && !readRecord(arguments.at(1), &record, &error)) {
        std::fprintf(stderr, "login_record_tool: %s\n", qPrintable(error));
        return 2;
    }
    if (!writeLoginRecord(record, &error)) {
        std::fprintf(stderr, "login_record_tool: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

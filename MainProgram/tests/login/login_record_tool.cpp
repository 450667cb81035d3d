// Writes the demo account into the login database of the current application-data root, with
// the key material of the current registry root, as a signed-in launcher would have left it.
// The record never ends, so a launcher started on these roots is logged in and asks the login
// server for its identity token with the record's tokens. No arguments.
#include "LoginRecordWriter.h"

#include <QCoreApplication>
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

} // namespace

int main(int argc, char **argv)
{
    // The database driver is a plugin, which needs the application object.
    QCoreApplication app(argc, argv);
    if (app.arguments().size() > 1) {
        std::fprintf(stderr, "usage: login_record_tool\n");
        return 2;
    }
    QString error;
    if (!writeLoginRecord(demoRecord(), &error)) {
        std::fprintf(stderr, "login_record_tool: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

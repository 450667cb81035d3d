// A monitor of its own for the tests of several processes: uploads the dumps of <dump folder>
// to <address> in one cycle, prints {"success": n, "fail": m} and exits with 0; exits with 1
// when the cycle has not ended after 120 s.
#include "DmpUploader.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: dmpupload_program <dump folder> <address>\n");
        return 2;
    }
    DmpUploader uploader;
    uploader.dmpDir = args.at(1);
    uploader.uploadUrl = args.at(2);
    QObject::connect(&uploader, &DmpUploader::uploadComplete, &app, [&app](int success, int fail) {
        const QJsonObject result{{"success", success}, {"fail", fail}};
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        app.exit(0);
    });
    QTimer::singleShot(0, &uploader, &DmpUploader::scanAndUploadAll);
    QTimer::singleShot(120000, &app, [&app] { app.exit(1); });
    return app.exec();
}

// Hands one report of <count> files to the process's statistics uploader and ends as soon as
// the save has begun (its folder exists): the application's end must wait for the save.
#include "NetWork/DownloadStats/DownloadStatsUploader.h"

#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    nlohmann::json files = nlohmann::json::array();
    for (int index = 0; index < count; ++index)
        files.push_back({{"url", "http://127.0.0.1/file" + std::to_string(index) + ".bin"}, {"resultCnt", 1}});
    DownloadStatsUploader::instance()->saveAndUploadAsync({{"run", {{"files", files}}}}, QStringLiteral("cn-dev"),
                                                          QStringLiteral("pc"));
    const QString folder = QDir(PlatformPaths::programDir()).filePath(QStringLiteral("download_stats_results"));
    while (!QFileInfo::exists(folder))
        QThread::msleep(1);
    return 0;
}

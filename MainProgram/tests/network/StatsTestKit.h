#pragma once

#include "TestEnvironment.h"

#include "DownloadTypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// A program folder for one statistics test: VELDMARK_PROGRAM_DIR points into the test's own
// root while the kit lives, with the uploader's settings file and results folder inside.
class StatsTestKit
{
public:
    StatsTestKit();
    ~StatsTestKit();
    StatsTestKit(const StatsTestKit &) = delete;
    StatsTestKit &operator=(const StatsTestKit &) = delete;

    TestEnvironment &env() { return m_env; }
    QString programDir() const;
    QString defaultResultsDir() const;
    // Writes "download_stats_config.json" in the program folder.
    void writeConfig(const QJsonObject &config) const;
    void writeConfigText(const QByteArray &text) const;
    // The result files in a folder (the default one unless given), by name.
    QStringList resultFiles(const QString &folder = QString()) const;
    static nlohmann::json readJson(const QString &path);

    // Waits until the uploader's pool tasks have ended and their queued calls have run.
    static void settle();

private:
    TestEnvironment m_env;
    QByteArray m_savedProgramDir;
    bool m_hadProgramDir = false;
};

// What one run of the real engine ended with.
struct EngineRunEnd
{
    bool finished = false;
    bool succeed = false;
    ResultInfo info;
    std::string text;
};

struct EngineFile
{
    std::string url;
    uint64_t size = 0;
};

// Runs the process's engine over the files (saved below folder) and waits on the calling
// thread's event loop until its end has arrived there, after every notification posted before.
EngineRunEnd runEngine(const std::vector<EngineFile> &files, const QString &folder);

/*
 * Redirects the program folder through VELDMARK_PROGRAM_DIR for the life of a kit, and drives the
 * process-wide download engine from a test. The variable belongs to the whole process, so two kits
 * must not overlap unless they nest. runEngine turns the engine's callback into a queued call, so
 * its result is written and read on one thread. Pool work has to settle before the variable is put
 * back.
 */
#include "StatsTestKit.h"

#include "DownloadGameManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <QUrl>
#include <QDeadlineTimer>
#include <QEventLoop>

StatsTestKit::StatsTestKit()
{
    // qgetenv gives an empty array both for an unset and for an empty variable, so this flag
    // decides between restoring and unsetting.
    m_hadProgramDir = qEnvironmentVariableIsSet("VELDMARK_PROGRAM_DIR");
    m_savedProgramDir = qgetenv("VELDMARK_PROGRAM_DIR");
    QDir().mkpath(programDir());
    qputenv("VELDMARK_PROGRAM_DIR", programDir().toUtf8());
}

StatsTestKit::~StatsTestKit()
{
    // Tasks still in the pool could otherwise look up the program folder after the variable has
    // changed.
    settle();
    if (m_hadProgramDir)
        qputenv("VELDMARK_PROGRAM_DIR", m_savedProgramDir);
    else
        qunsetenv("VELDMARK_PROGRAM_DIR");
}

QString StatsTestKit::programDir() const
{
    return m_env.path(QStringLiteral("program"));
}

QString StatsTestKit::defaultResultsDir() const
{
    return programDir() + QStringLiteral("/download_stats_results");
}

void StatsTestKit::writeConfig(const QJsonObject &config) const
{
    writeConfigText(QJsonDocument(config).toJson());
}

void StatsTestKit::writeConfigText(const QByteArray &text) const
{
    TestEnvironment::writeFile(programDir() + QStringLiteral("/download_stats_config.json"), text);
}

QStringList StatsTestKit::resultFiles(const QString &folder) const
{
    const QDir dir(folder.isEmpty() ? defaultResultsDir() : folder);
    return dir.entryList({QStringLiteral("download_result_*.json")}, QDir::Files, QDir::Name);
}

nlohmann::json StatsTestKit::readJson(const QString &path)
{
    // With exceptions turned off, bad JSON comes back as a discarded value, which the caller can
    // test with is_discarded().
    return nlohmann::json::parse(TestEnvironment::readFile(path).toStdString(), nullptr, false);
}

void StatsTestKit::settle()
{
    QThreadPool::globalInstance()->waitForDone(120000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

EngineRunEnd runEngine(const std::vector<EngineFile> &files, const QString &folder)
{
    DownloadGameManager *manager = DownloadGameManager::instance();
    for (const EngineFile &file : files) {
        const QString name = QUrl(QString::fromStdString(file.url)).fileName();
        manager->addDownload(true, file.url, QDir(folder).filePath(name).toStdString(), "", "", file.size,
                             "stats-run");
    }
    EngineRunEnd end;
    QObject context;
    const uint64_t id = manager->addDownloadFinishedCallback(
        std::function<void(bool, ResultInfo, const std::string &)>(
            [&end, &context](bool succeed, ResultInfo info, const std::string &text) {
                // Posted behind the per-file notifications the engine's threads sent before.
                QMetaObject::invokeMethod(
                    &context,
                    [&end, succeed, info, text]() {
                        end.succeed = succeed;
                        end.info = info;
                        end.text = text;
                        end.finished = true;
                    },
                    Qt::QueuedConnection);
            }));
    if (manager->startDownloads(false, "stats-run")) {
        // The queued end runs only while this thread processes events, so a plain blocking wait
        // would keep it from arriving. The loop gives up after 120 s.
        QDeadlineTimer deadline(120000);
        while (!end.finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        manager->waitForExit();
    }
    manager->removeDownloadFinishedCallback(id);
    QCoreApplication::processEvents();
    return end;
}

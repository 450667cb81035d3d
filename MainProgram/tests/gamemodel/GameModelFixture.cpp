/*
 * Builds a game status model over scripted services and reads back from the message log which
 * events reached the state machine. makeModel hands the model pointers into the fixture's own
 * members, so the model must not outlive them. driveToDownloading seeds the update context first
 * and then walks the machine into GameDownloading. The event queries all go through fedEvents,
 * which parses the recorded log, so clearing the log also resets their answers.
 */
#include "GameModelFixture.h"

#include "PlainWindowDialogHost.h"

#include <QRegularExpression>

namespace {

// The launcher's own settings file, in a folder of the test root beside the game's.
QString settingsFileOf(MachineFixture &machine)
{
    return machine.game().makeFolder(QStringLiteral("launcher")) + QStringLiteral("/app.conf.dat");
}

} // namespace

GameModelFixture::GameModelFixture()
    : m_settings(settingsFileOf(m_machine))
{
    m_window.resize(960, 600);
}

GameModelFixture::~GameModelFixture()
{
    m_model.reset();
}

GameStatusModel &GameModelFixture::makeModel(const GameDownloadStatsFactory &stats, bool withWindow)
{
    // The old model goes before the new one is built, so two models never share the machine.
    m_model.reset();
    GameModelServices services;
    services.requestSource = &m_source;
    services.settings = &m_settings;
    services.machine = &m_machine.machine();
    services.dialogHost = std::make_shared<PlainWindowDialogHost>(withWindow ? &m_window : nullptr);
    // Reads nowMs at each call, so a test can move the time after the model was made.
    services.clock = [this] { return nowMs; };
    services.statsFactory = stats;
    services.removal = removal;
    m_model = std::make_unique<GameStatusModel>(nullptr, services);
    return *m_model;
}

bool GameModelFixture::driveToDownloading(const QString &installed, const QString &latest)
{
    if (!installed.isEmpty())
        m_machine.writeInstalled(installed);
    UpdateContext &ctx = context();
    ctx.updateLatestGamePackageVersion(latest);
    ctx.SetNeedUpdateMajor(true);
    ctx.SetStatebeforeDeviceChecking(installed.isEmpty() ? GetGame : UpdateGame);
    m_machine.startIn(ResourceFetching);
    m_machine.machine().processEvent(UserFetchingResourceDiffReturned, QStringLiteral("click"));
    return state() == GameDownloading;
}

QList<QPair<QString, QString>> GameModelFixture::fedEvents() const
{
    // "[StateMachine] [GameStateMachine|StateEvent_DownloadFailed] traceId=run-1" gives
    // ("DownloadFailed", "run-1"). Without the trace part the second value is empty, and a trace
    // id ends at its first space.
    static const QRegularExpression line(
        QStringLiteral(R"(^\[StateMachine\] \[GameStateMachine\|StateEvent_(\w+)\](?: traceId=(\S+))?)"));
    QList<QPair<QString, QString>> events;
    for (const QString &message : m_log.messages()) {
        const QRegularExpressionMatch match = line.match(message);
        if (match.hasMatch())
            events.append({match.captured(1), match.captured(2)});
    }
    return events;
}

QPair<QString, QString> GameModelFixture::lastFed() const
{
    const QList<QPair<QString, QString>> events = fedEvents();
    return events.isEmpty() ? QPair<QString, QString>() : events.last();
}

int GameModelFixture::fedCount(const QString &event) const
{
    int count = 0;
    for (const auto &fed : fedEvents())
        count += fed.first == event ? 1 : 0;
    return count;
}

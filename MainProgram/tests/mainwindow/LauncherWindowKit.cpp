/*
 * Surrounds one main window with fakes and turns what they recorded into plain lists that a test
 * can compare. The constructor installs the game and login fakes, the destructor takes them out
 * again, and between the two makeWindow() builds a window from the recording views and the
 * callbacks of system(). Those callbacks read the kit's public fields when the window calls them,
 * so a test may change clock or memory while the window lives; the network flag is copied instead.
 * Because the callbacks hold a pointer to the kit, the kit has to outlive its window.
 */
#include "LauncherWindowKit.h"

#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "Setting/NxSDKSetting.h"

#include "KiteStyleManager.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include <QDir>
#include <QtTest>

#include <atomic>

class LauncherWindowKit::Sink : public RecordingEventSink
{
public:
    explicit Sink(MainWindowCallLog &log) : m_log(log) {}

    void trackOnExit(const QString &eventName, const QHash<QString, QVariant> &params) override
    {
        // The base class stores the event first; without this call loadSteps() would miss the
        // on-exit reports.
        RecordingEventSink::trackOnExit(eventName, params);
        toastShutDown = kite_components::ToastWidget::isApplicationShuttingDown();
        m_log.record(QStringLiteral("report.onExit(%1,%2)")
                         .arg(eventName, params.value(QStringLiteral("load_step")).toString()));
    }

    bool toastShutDown = false;

private:
    MainWindowCallLog &m_log;
};

void LauncherWindowKit::prepareProcess()
{
    // The settings store sits beside the program; here that is a folder of the test's own.
    static QTemporaryDir programDir;
    // Has to be set before the first NxSDKSetting::instance() below. The directory is static so
    // that it outlasts this function and is removed at program end.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programDir.path()));
    {
        // The store reports its own start: into a recorder, not to the event tracker.
        RecordingEventSink quiet;
        NxSDKSetting::instance();
    }
    // A failed QVERIFY returns from this function alone, and the style language below then stays
    // unset.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// The sink keeps a reference to the log inside the views, so m_views is declared, and therefore
// built, before m_sink and destroyed after it.
LauncherWindowKit::LauncherWindowKit()
    : m_views(std::make_shared<RecordingViewFactory>())
    , m_sink(std::make_unique<Sink>(m_views->log()))
    , m_game(std::make_shared<FakeGameStateSource>())
    , m_login(std::make_shared<FakeLoginStateSource>())
{
    GameStateSource::install(m_game);
    m_views->setGameState(m_game);
    LoginStateSource::install(m_login);
}

LauncherWindowKit::~LauncherWindowKit()
{
    GameStateSource::install(nullptr);
    LoginStateSource::install(nullptr);
}

MainWindowSystem LauncherWindowKit::system()
{
    MainWindowSystem system;
    // Captures the kit rather than the value: setting clock after makeWindow() changes what the
    // window reads at its next show.
    system.timeOfDay = [this] { return clock; };
    system.processMemory = [this] { return processMemory; };
    system.systemMemory = [this] { return systemMemory; };
    system.systemTrayAvailable = [this] { return trayAvailable; };
    system.finalEventFlush = [this] { log().record(QStringLiteral("flush()")); };
    // Read from the poll thread: a copy of the flag each time.
    auto connected = std::make_shared<std::atomic_bool>(networkConnected);
    // The callback owns a share of the flag and never touches the kit, so the poll thread cannot
    // race with a test. The price is that networkConnected counts as it stood when system() ran;
    // set it before makeWindow().
    system.networkQuery = [connected] {
        NetworkMonitor::NetworkStatus status;
        status.connected = connected->load();
        status.type = status.connected ? 1 : 0;
        return status;
    };
    return system;
}

std::unique_ptr<VeldmakLauncher> LauncherWindowKit::makeWindow(const QString &lang)
{
    return std::make_unique<VeldmakLauncher>(lang, nullptr, m_views, system());
}

bool LauncherWindowKit::showAndExpose(VeldmakLauncher &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

QStringList LauncherWindowKit::loginTypes() const
{
    QStringList types;
    const QList<RecordingEventSink::Event> events = m_sink->events();
    for (const RecordingEventSink::Event &event : events) {
        // An event without a load step gives 0 here and is passed over.
        if (event.params.value(QStringLiteral("load_step")).toInt() == 200)
            types << event.params.value(QStringLiteral("login_type")).toString();
    }
    return types;
}

QList<int> LauncherWindowKit::loadSteps() const
{
    QList<int> steps;
    const QList<RecordingEventSink::Event> events = m_sink->events();
    for (const RecordingEventSink::Event &event : events) {
        if (!event.params.contains(QStringLiteral("load_step")))
            continue;
        const int step = event.params.value(QStringLiteral("load_step")).toInt();
        // The sign keeps both kinds of report in one ordered list: step 30 sent on exit would read
        // -30, sent normally 30.
        steps << (event.onExit ? -step : step);
    }
    return steps;
}

QStringList LauncherWindowKit::homeEvents(const QString &category) const
{
    QStringList found;
    const QList<RecordingEventSink::Event> events = m_sink->events();
    for (const RecordingEventSink::Event &event : events) {
        if (event.name == QLatin1String("home")
            && event.params.value(QStringLiteral("category")).toString() == category)
            found << event.params.value(QStringLiteral("sub_category")).toString();
    }
    return found;
}

RecordingEventSink &LauncherWindowKit::sink()
{
    return *m_sink;
}

bool LauncherWindowKit::toastShutDownAtExitReport() const
{
    return m_sink->toastShutDown;
}

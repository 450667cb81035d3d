#include "log/NxSdkTraceLogManager.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using Module = TraceLogEnum::LogModule;

namespace {

// Builds a prefix for a step given by its enumeration's name, so the table below can mix
// step enumerations.
QString prefixFor(Module module, const QString &stepEnum, int step, const QString &id)
{
    NxSdkTraceLogManager *m = NxSdkTraceLogManager::instance();
    if (stepEnum == QLatin1String("SevenZipExtractorStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::SevenZipExtractorStep>(step), id);
    if (stepEnum == QLatin1String("GameStatusModelStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::GameStatusModelStep>(step), id);
    if (stepEnum == QLatin1String("LauncherUpdateExeStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::LauncherUpdateExeStep>(step), id);
    if (stepEnum == QLatin1String("GameRepairStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::GameRepairStep>(step), id);
    return QStringLiteral("unsupported step enumeration");
}

} // namespace

class TstTraceLogManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void vocabulary_data();
    void vocabulary();
    void keptSpellings_data();
    void keptSpellings();
    void prefix_data();
    void prefix();
    void traceIdFormat();
    void beginAndEnd();
    void beginWithEmptyId();
    void inherit();
    void concurrentUse();
};

void TstTraceLogManager::init()
{
    // The manager is process-wide: start each case without stored ids.
    const QMetaEnum modules = QMetaEnum::fromType<Module>();
    for (int i = 0; i < modules.keyCount(); ++i)
        NxSdkTraceLogManager::instance()->clearTraceId(static_cast<Module>(modules.value(i)));
}

// Order, size and the first and last keys of every enumeration, as the meta-object sees them.
void TstTraceLogManager::vocabulary_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("lastValue");
    const struct {
        const char *name;
        int count;
        const char *first;
        const char *last;
        int lastValue;
    } rows[] = {
        {"LogModule", 26, "GetGame", "Background", 25},
        {"BackgroundStep", 16, "RequestStart", "Resume", 15},
        {"GameDownloadStep", 7, "CheckRunning", "Fail", 6},
        {"GetGameStep", 11, "Start", "Fail", 10},
        {"UpdateGameStep", 8, "Start", "Fail", 7},
        {"StartGameStep", 13, "Start", "Fail", 12},
        {"GameDownloadPauseStep", 4, "Start", "Fail", 3},
        {"GameDownloadContinueStep", 8, "Start", "Fail", 7},
        {"LauncherUpdateStep", 15, "Start", "Fail", 14},
        {"GameSearchStep", 3, "Start", "Fail", 2},
        {"GameRepairStep", 24, "Start", "Fail", 23},
        {"LoginStep", 24, "LoginButton_Click", "Fail", 23},
        {"LoginServerStep", 32, "PostDataStart", "LoginOut", 31},
        {"LoginFlowCoordinatorStep", 38, "Start", "Fail", 37},
        {"RequestSourceInfoStep", 119, "Start", "GetSignUrl_TargetDestroyed", 118},
        {"GameStatusModelStep", 90, "StartDownloadGame", "Validator_SavedPaksRemoval_Failed", 124},
        {"GameStateMachineStep", 35, "StateEvent_AppLogin", "StateEvent_Other", 34},
        {"GameStatusButtonStep", 5, "ButtonClick", "Fail", 4},
        {"GameControllerWidgetStep", 10, "StartGame", "UpdateOneTimeLaunchParamFlag", 9},
        {"SettingDialogStep", 4, "Open", "HideLauncherNoUpdateView", 3},
        {"SevenZipExtractorStep", 14, "StartExtract", "ExtractFailed", 13},
        {"VeldmakLauncherStep", 32, "UpdateLauncher", "CollectMemoryUsage", 31},
        {"LauncherUpdateExeStep", 45, "StartUpdate", "UpdateSuccess", 44},
        {"LaunchDomainStep", 10, "LoadState", "RetryOnce", 9},
    };
    int index = 0;
    for (const auto &row : rows) {
        QTest::newRow(row.name) << index++ << QString::fromLatin1(row.name) << row.count
                                << QString::fromLatin1(row.first) << QString::fromLatin1(row.last)
                                << row.lastValue;
    }
}

void TstTraceLogManager::vocabulary()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, lastValue);
    const QMetaObject &mo = TraceLogEnum::staticMetaObject;
    QCOMPARE(mo.enumeratorCount(), 24);
    const QMetaEnum e = mo.enumerator(index);
    QCOMPARE(QString::fromLatin1(e.name()), name);
    QVERIFY(e.isScoped());
    QCOMPARE(e.keyCount(), count);
    QCOMPARE(QString::fromLatin1(e.key(0)), first);
    QCOMPARE(e.value(0), 0);
    QCOMPARE(QString::fromLatin1(e.key(count - 1)), last);
    QCOMPARE(e.value(count - 1), lastValue);
    // Numbered from 0 without holes (the one gap is checked separately).
    if (name != QLatin1String("GameStatusModelStep")) {
        for (int i = 0; i < count; ++i)
            QCOMPARE(e.value(i), i);
    }
}

// Keys whose letters are part of the log format as they stand, with their values.
void TstTraceLogManager::keptSpellings_data()
{
    QTest::addColumn<QString>("enumName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::newRow("GameRuningCheck") << "GetGameStep" << "GameRuningCheck" << 7;
    QTest::newRow("DownloadFinsh") << "GameRepairStep" << "DownloadFinsh" << 19;
    QTest::newRow("Waitting") << "GameStatusButtonStep" << "HandleButtonAction_Waitting" << 2;
    QTest::newRow("Donwload") << "GameStateMachineStep"
                              << "StateEvent_UserFetchingResourceDiffFailedStopDonwload" << 10;
    QTest::newRow("Forbbiden") << "RequestSourceInfoStep" << "DownloadFileFromForbbidenHost" << 39;
    QTest::newRow("Mainfest") << "GameStatusModelStep" << "MovingGameResource_FullMainfestInvalid" << 47;
    QTest::newRow("last before gap") << "GameStatusModelStep" << "InstallValidation_Success" << 66;
    QTest::newRow("after gap") << "GameStatusModelStep" << "Validator_Run_Start" << 102;
    QTest::newRow("Run7ZExe") << "SevenZipExtractorStep" << "Run7ZExe" << 4;
    QTest::newRow("SevenZipExtractor module") << "LogModule" << "SevenZipExtractor" << 19;
    QTest::newRow("GameControllerWidget module") << "LogModule" << "GameControllerWidget" << 17;
    QTest::newRow("GameStateMachine module") << "LogModule" << "GameStateMachine" << 23;
    QTest::newRow("AddDownloadTask") << "LauncherUpdateExeStep" << "AddDownloadTask" << 10;
}

void TstTraceLogManager::keptSpellings()
{
    QFETCH(QString, enumName);
    QFETCH(QString, key);
    QFETCH(int, value);
    const QMetaObject &mo = TraceLogEnum::staticMetaObject;
    const int index = mo.indexOfEnumerator(enumName.toLatin1().constData());
    QVERIFY(index >= 0);
    bool ok = false;
    QCOMPARE(mo.enumerator(index).keyToValue(key.toLatin1().constData(), &ok), value);
    QVERIFY(ok);
}

void TstTraceLogManager::prefix_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QString>("stepEnum");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<QString>("givenId");
    QTest::addColumn<QString>("expected");
    const QString a = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString b = QStringLiteral("ffffffffffffffff0000000000000000");
    const int sevenZip = int(Module::SevenZipExtractor);
    QTest::newRow("no id anywhere") << sevenZip << "SevenZipExtractorStep" << 4 << QString() << QString()
                                    << "[SevenZipExtractor|Run7ZExe]";
    QTest::newRow("module id") << sevenZip << "SevenZipExtractorStep" << 4 << a << QString()
                               << "[SevenZipExtractor|Run7ZExe] traceId=" + a;
    QTest::newRow("given id only") << sevenZip << "SevenZipExtractorStep" << 0 << QString() << b
                                   << "[SevenZipExtractor|StartExtract] traceId=" + b;
    QTest::newRow("given id wins") << sevenZip << "SevenZipExtractorStep" << 13 << a << b
                                   << "[SevenZipExtractor|ExtractFailed] traceId=" + b;
    QTest::newRow("step in gap") << int(Module::GameStatusModel) << "GameStatusModelStep" << 80
                                 << QString() << QString() << "[GameStatusModel|UnknownStep]";
    QTest::newRow("step 101") << int(Module::GameStatusModel) << "GameStatusModelStep" << 101
                              << QString() << QString() << "[GameStatusModel|UnknownStep]";
    QTest::newRow("step 102") << int(Module::GameStatusModel) << "GameStatusModelStep" << 102
                              << QString() << QString() << "[GameStatusModel|Validator_Run_Start]";
    QTest::newRow("step past end") << sevenZip << "SevenZipExtractorStep" << 14 << QString()
                                   << QString() << "[SevenZipExtractor|UnknownStep]";
    QTest::newRow("negative step") << sevenZip << "SevenZipExtractorStep" << -1 << QString()
                                   << QString() << "[SevenZipExtractor|UnknownStep]";
    QTest::newRow("unknown module") << 26 << "GameRepairStep" << 19 << QString() << a
                                    << "[UnknownModule|DownloadFinsh] traceId=" + a;
    QTest::newRow("updater step") << int(Module::LauncherUpdateExe) << "LauncherUpdateExeStep" << 10
                                  << a << QString()
                                  << "[LauncherUpdateExe|AddDownloadTask] traceId=" + a;
}

void TstTraceLogManager::prefix()
{
    QFETCH(int, module);
    QFETCH(QString, stepEnum);
    QFETCH(int, step);
    QFETCH(QString, storedId);
    QFETCH(QString, givenId);
    QFETCH(QString, expected);
    const auto mod = static_cast<Module>(module);
    if (!storedId.isEmpty())
        NxSdkTraceLogManager::instance()->setModuleTraceId(mod, storedId);
    QCOMPARE(prefixFor(mod, stepEnum, step, givenId), expected);
}

void TstTraceLogManager::traceIdFormat()
{
    const QRegularExpression format(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = NxSdkTraceLogManager::instance()->generateTraceId();
        QVERIFY2(format.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 1000);
}

void TstTraceLogManager::beginAndEnd()
{
    NxSdkTraceLogManager *m = NxSdkTraceLogManager::instance();
    QVERIFY(m->getTraceId(Module::GameRepair).isEmpty());
    const QString id = m->beginOperation(Module::GameRepair);
    QCOMPARE(id.size(), 32);
    QCOMPARE(m->getTraceId(Module::GameRepair), id);
    QCOMPARE(m->getCurrentTraceId(), id);
    const QString again = m->beginOperation(Module::GameRepair);
    QVERIFY(again != id);
    QCOMPARE(m->getTraceId(Module::GameRepair), again);
    m->endOperation(Module::GameRepair);
    QVERIFY(m->getTraceId(Module::GameRepair).isEmpty());
    QCOMPARE(m->getCurrentTraceId(), again);
    QCOMPARE(m->makeTraceLogPrefix(Module::GameRepair, TraceLogEnum::GameRepairStep::Cancel),
             QStringLiteral("[GameRepair|Cancel]"));
}

void TstTraceLogManager::beginWithEmptyId()
{
    NxSdkTraceLogManager *m = NxSdkTraceLogManager::instance();
    m->beginOperation(Module::Login);
    m->beginOperation(Module::Login, QString());
    QVERIFY(m->getTraceId(Module::Login).isEmpty());
    QVERIFY(m->getCurrentTraceId().isEmpty());
    const QString given = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    m->beginOperation(Module::LauncherUpdateExe, given);
    QCOMPARE(m->getTraceId(Module::LauncherUpdateExe), given);
    QCOMPARE(m->getCurrentTraceId(), given);
}

void TstTraceLogManager::inherit()
{
    NxSdkTraceLogManager *m = NxSdkTraceLogManager::instance();
    // From a module without an id: the target gets a fresh one, the source stays without.
    const QString fresh = m->inheritOperation(Module::GetGame, Module::RequestSourceInfo);
    QCOMPARE(fresh.size(), 32);
    QVERIFY(m->getTraceId(Module::GetGame).isEmpty());
    QCOMPARE(m->getTraceId(Module::RequestSourceInfo), fresh);
    QCOMPARE(m->getCurrentTraceId(), fresh);
    // From a module with an id: both share it.
    const QString id = m->beginOperation(Module::UpdateGame);
    QCOMPARE(m->inheritOperation(Module::UpdateGame, Module::GameStatusModel), id);
    QCOMPARE(m->getTraceId(Module::GameStatusModel), id);
    QCOMPARE(m->getTraceId(Module::UpdateGame), id);
}

void TstTraceLogManager::concurrentUse()
{
    // Several threads begin, read and end their own modules at once; each must always read back
    // its own id.
    QList<QThread *> threads;
    QAtomicInt failures = 0;
    for (int t = 0; t < 4; ++t) {
        const auto module = static_cast<Module>(t);
        threads << QThread::create([module, &failures] {
            NxSdkTraceLogManager *m = NxSdkTraceLogManager::instance();
            for (int i = 0; i < 2000; ++i) {
                const QString id = m->beginOperation(module);
                if (m->getTraceId(module) != id)
                    failures.ref();
                m->endOperation(module);
            }
        });
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
}

QTEST_GUILESS_MAIN(TstTraceLogManager)
#include "tst_tracelogmanager.moc"

/*
 * Checks the trace log manager, which keeps a trace id per module plus one current id and builds
 * prefixes of the form "[Module|Step] traceId=...". One group of cases pins the names and values
 * of the enumerations, because they end up in the log text; another checks the prefixes and step
 * names made from them; the rest follow ids through begin, inherit and end. The manager is shared
 * by the whole process, so init() clears the module ids before every case and every data row.
 */
#include "log/NxSdkTraceLogManager.h"

#include "TestEnvironment.h"

#include <QFile>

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
    // The step's type is fixed at compile time while the table only carries a name and a number,
    // so each enumeration used in prefix_data() needs its own branch here. The cast also lets
    // through numbers without a key, such as 80 or -1, which some rows need.
    if (stepEnum == QLatin1String("SevenZipExtractorStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::SevenZipExtractorStep>(step), id);
    if (stepEnum == QLatin1String("GameStatusModelStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::GameStatusModelStep>(step), id);
    if (stepEnum == QLatin1String("LauncherUpdateExeStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::LauncherUpdateExeStep>(step), id);
    if (stepEnum == QLatin1String("GameRepairStep"))
        return m->makeTraceLogPrefix(module, static_cast<TraceLogEnum::GameRepairStep>(step), id);
    // No row expects this text, so a row naming an enumeration without a branch fails instead of
    // passing unnoticed.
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
    void stepName_data();
    void stepName();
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
    // The modules come from the meta-object, so a new one is cleared without a change here. Cases
    // that check getCurrentTraceId() first begin or inherit an operation, and so do not depend on
    // what clearing does to the current id.
    for (int i = 0; i < modules.keyCount(); ++i)
        NxSdkTraceLogManager::instance()->clearTraceId(static_cast<Module>(modules.value(i)));
}

// Every key of every enumeration with its value, in order, as the meta-object sees them,
// against the full list in fixtures/trace_vocabulary.txt.
void TstTraceLogManager::vocabulary_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("keys"); // "<key>=<value>"
    QFile file(TestEnvironment::sourceDir() + QStringLiteral("/base/log/tests/fixtures/trace_vocabulary.txt"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QStringList names;
    QHash<QString, QStringList> keys;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A line holds enumeration, key and value with single spaces between them: "LogModule
        // GameStateMachine 23" adds "GameStateMachine=23" to the keys of LogModule. A doubled
        // space would give a fourth, empty part and fail the size check.
        const QStringList parts = line.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 3);
        // QHash has no order of its own, so this list keeps the order of first appearance, which
        // becomes the index column.
        if (!names.contains(parts.at(0)))
            names << parts.at(0);
        keys[parts.at(0)] << parts.at(1) + QLatin1Char('=') + parts.at(2);
    }
    // A new enumeration needs its lines in the fixture and a higher count both here and in
    // vocabulary().
    QCOMPARE(names.size(), 24);
    for (int index = 0; index < names.size(); ++index)
        QTest::newRow(qPrintable(names.at(index))) << index << names.at(index) << keys.value(names.at(index));
}

void TstTraceLogManager::vocabulary()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QStringList, keys);
    const QMetaObject &mo = TraceLogEnum::staticMetaObject;
    QCOMPARE(mo.enumeratorCount(), 24);
    // Looked up by position, not by name: moving an enumeration to another place fails the case
    // even if its keys are unchanged.
    const QMetaEnum e = mo.enumerator(index);
    QCOMPARE(QString::fromLatin1(e.name()), name);
    QVERIFY(e.isScoped());
    QStringList actual;
    for (int i = 0; i < e.keyCount(); ++i)
        actual << QString::fromLatin1(e.key(i)) + QLatin1Char('=') + QString::number(e.value(i));
    // Comparing whole lists in order catches a key that was added, dropped, renamed, renumbered or
    // moved.
    QCOMPARE(actual, keys);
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
    // The values jump from 66 to 102 here. prefix_data() takes 80 and 101 from inside the jump and
    // expects UnknownStep for both.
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
    // An unknown enumeration name gives -1, which must not go on to enumerator().
    QVERIFY(index >= 0);
    bool ok = false;
    // For an unknown key keyToValue() returns -1, which could also be a real value; the ok flag
    // checked next tells the two apart.
    QCOMPARE(mo.enumerator(index).keyToValue(key.toLatin1().constData(), &ok), value);
    QVERIFY(ok);
}

void TstTraceLogManager::prefix_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QString>("stepEnum");
    QTest::addColumn<int>("step");
    // storedId is set on the module beforehand, givenId is passed with the call; an empty string
    // in either column means there is none.
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<QString>("givenId");
    QTest::addColumn<QString>("expected");
    const QString a = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString b = QStringLiteral("ffffffffffffffff0000000000000000");
    const int sevenZip = int(Module::SevenZipExtractor);
    // Without an id the whole " traceId=" part is left out, not just its value.
    QTest::newRow("no id anywhere") << sevenZip << "SevenZipExtractorStep" << 4 << QString() << QString()
                                    << "[SevenZipExtractor|Run7ZExe]";
    QTest::newRow("module id") << sevenZip << "SevenZipExtractorStep" << 4 << a << QString()
                               << "[SevenZipExtractor|Run7ZExe] traceId=" + a;
    QTest::newRow("given id only") << sevenZip << "SevenZipExtractorStep" << 0 << QString() << b
                                   << "[SevenZipExtractor|StartExtract] traceId=" + b;
    // The module holds a and the call passes b: only b may appear.
    QTest::newRow("given id wins") << sevenZip << "SevenZipExtractorStep" << 13 << a << b
                                   << "[SevenZipExtractor|ExtractFailed] traceId=" + b;
    QTest::newRow("step in gap") << int(Module::GameStatusModel) << "GameStatusModelStep" << 80
                                 << QString() << QString() << "[GameStatusModel|UnknownStep]";
    QTest::newRow("step 101") << int(Module::GameStatusModel) << "GameStatusModelStep" << 101
                              << QString() << QString() << "[GameStatusModel|UnknownStep]";
    QTest::newRow("step 102") << int(Module::GameStatusModel) << "GameStatusModelStep" << 102
                              << QString() << QString() << "[GameStatusModel|Validator_Run_Start]";
    // ExtractFailed is 13, so 14 is the first number past the end.
    QTest::newRow("step past end") << sevenZip << "SevenZipExtractorStep" << 14 << QString()
                                   << QString() << "[SevenZipExtractor|UnknownStep]";
    QTest::newRow("negative step") << sevenZip << "SevenZipExtractorStep" << -1 << QString()
                                   << QString() << "[SevenZipExtractor|UnknownStep]";
    // Module and step are named independently: 26 has no module name, yet step 19 still reads
    // DownloadFinsh and the given id is still appended.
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

void TstTraceLogManager::stepName_data()
{
    using Step = TraceLogEnum::GameStateMachineStep;
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << int(Step::StateEvent_AppLogin) << "StateEvent_AppLogin";
    QTest::newRow("20") << 20 << "StateEvent_DownloadFailed";
    QTest::newRow("last") << 34 << "StateEvent_Other";
    // A number without a key gives an empty name here, whereas the prefix shows UnknownStep for
    // it.
    QTest::newRow("past the end") << 35 << "";
    QTest::newRow("negative") << -1 << "";
}

void TstTraceLogManager::stepName()
{
    QFETCH(int, step);
    QFETCH(QString, name);
    // The leading :: is required: inside this class a plain stepName means the test slot, which
    // hides the free function.
    const QString got = ::stepName(static_cast<TraceLogEnum::GameStateMachineStep>(step));
    QCOMPARE(got, name);
    QCOMPARE(::stepName(TraceLogEnum::GameStatusModelStep::Validator_Run_Start), QStringLiteral("Validator_Run_Start"));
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
    // The set drops repeats, so 1000 entries mean that no id came up twice.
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
    // Beginning again without an end replaces the id. Nothing is stacked: the single
    // endOperation() below leaves the module empty and does not bring the first id back.
    const QString again = m->beginOperation(Module::GameRepair);
    QVERIFY(again != id);
    QCOMPARE(m->getTraceId(Module::GameRepair), again);
    m->endOperation(Module::GameRepair);
    QVERIFY(m->getTraceId(Module::GameRepair).isEmpty());
    // Ending clears the module's id but not the current one. The prefix that follows has no id, so
    // makeTraceLogPrefix() does not fall back to the current id.
    QCOMPARE(m->getCurrentTraceId(), again);
    QCOMPARE(m->makeTraceLogPrefix(Module::GameRepair, TraceLogEnum::GameRepairStep::Cancel),
             QStringLiteral("[GameRepair|Cancel]"));
}

void TstTraceLogManager::beginWithEmptyId()
{
    NxSdkTraceLogManager *m = NxSdkTraceLogManager::instance();
    m->beginOperation(Module::Login);
    // An empty id passed explicitly is not the same as none: beginOperation(module) generates an
    // id, while this call stores the empty one, wiping both the module's id and the current id.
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
    // Inheriting moves the current id as well, just as beginning an operation does.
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
    // The threads count failures and leave the verdict to the test's thread, since a failing
    // QCOMPARE would only return from the lambda it stands in.
    QAtomicInt failures = 0;
    for (int t = 0; t < 4; ++t) {
        // Each thread has a module to itself. With a shared one, another thread could replace the
        // id between begin and read, and correct code would count failures. The current id is
        // common to all threads, so it is not checked here.
        const auto module = static_cast<Module>(t);
        // The module is copied because the loop variable ends with each pass. The counter can be
        // taken by reference, as all threads are waited for before it goes out of scope.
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
        // A QThread must not be deleted while it runs. Waiting for all of them also makes the
        // count final, so a relaxed load is enough below.
        thread->wait();
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
}

QTEST_GUILESS_MAIN(TstTraceLogManager)
#include "tst_tracelogmanager.moc"

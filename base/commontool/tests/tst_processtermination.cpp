/*
 * Checks on live processes which programs a kill by name and folder ends and which it spares.
 * Before each test a fresh folder tree receives copies of one helper program under a name that
 * carries the test's own process id. The tests launch copies through startCopy, call the kill
 * functions of CommonSDKTools and then look at each process to see whether it ended. The started
 * processes stay owned by the fixture, so whatever a kill spared is ended after the test, before
 * the tree goes away.
 */
#include "commontool/CommonSDKTools.h"
#include "platform/ProcessTable.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

// Copies of one idle program run from A, A/sub and B (and, under another case, from A); the
// rows say which of them a kill by name and folder must end.
class TestProcessTermination : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void killsOnlyInThatFolder_data();
    void killsOnlyInThatFolder();
    void killsChildProcessesToo();
    void leavesEverythingAloneWithoutMatch();

private:
    QProcess *startCopy(const QString &relativePath, const QStringList &arguments = {});

    std::unique_ptr<TestEnvironment> m_env;
    QString m_name;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestProcessTermination::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // A name no other program on the machine carries, since the empty-folder form is global.
    m_name = QStringLiteral("VeldmarkIdle%1").arg(QCoreApplication::applicationPid());
    const QString helper = TestEnvironment::testBinDir() + QStringLiteral("/tst_idle_helper");
    QVERIFY2(QFile::exists(helper), qPrintable(helper));
    // The fourth copy differs from the first only in case, so the tree needs a case-sensitive file
    // system: elsewhere QFile::copy would find the target present and return false.
    const QStringList copies = {"A/" + m_name, "A/sub/" + m_name, "B/" + m_name, "A/" + m_name.toLower()};
    for (const QString &copy : copies) {
        const QString target = m_env->path(copy);
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QFile::copy(helper, target));
    }
    QVERIFY(QFile::link(m_env->path("A"), m_env->path("linkToA")));
}

void TestProcessTermination::cleanup()
{
    // Processes go first and the tree last, because the running programs are files inside that
    // tree. Waiting after kill() also keeps the QProcess destructor from meeting a live process.
    for (auto &process : m_processes) {
        process->kill();
        process->waitForFinished(3000);
    }
    m_processes.clear();
    m_env.reset();
}

// Returns a borrowed pointer, or nullptr when the program fails to start or stays silent for five
// seconds. The pointer stays valid while the vector grows, since only the unique_ptr moves and not
// the QProcess.
QProcess *TestProcessTermination::startCopy(const QString &relativePath, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(m_env->path(relativePath), arguments);
    // Output proves that the helper runs its own code, which a successful start alone does not.
    if (!process->waitForStarted(5000) || !process->waitForReadyRead(5000))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

void TestProcessTermination::killsOnlyInThatFolder_data()
{
    QTest::addColumn<QString>("folder"); // relative to the root; "-" for an empty folder
    QTest::addColumn<QList<bool>>("ended"); // A, A/sub, B, lower-case copy in A

    QTest::newRow("folder A") << "A" << QList<bool>{true, false, false, false};
    QTest::newRow("folder A with trailing slash") << "A/" << QList<bool>{true, false, false, false};
    QTest::newRow("folder A through a link") << "linkToA" << QList<bool>{true, false, false, false};
    QTest::newRow("folder A/sub") << "A/sub" << QList<bool>{false, true, false, false};
    QTest::newRow("folder B") << "B" << QList<bool>{false, false, true, false};
    QTest::newRow("empty folder: every copy of the name") << "-" << QList<bool>{true, true, true, false};
}

void TestProcessTermination::killsOnlyInThatFolder()
{
    QFETCH(QString, folder);
    QFETCH(QList<bool>, ended);
    // Same order as the "ended" column, which is read by index below.
    const QStringList copies = {"A/" + m_name, "A/sub/" + m_name, "B/" + m_name, "A/" + m_name.toLower()};
    QList<QProcess *> processes;
    for (const QString &copy : copies) {
        QProcess *process = startCopy(copy);
        QVERIFY2(process, qPrintable(copy));
        processes.append(process);
    }

    const QString argument = folder == QLatin1String("-") ? QString() : m_env->path(folder);
    CommonSDKTools::killProcessByNameThorough(m_name, argument);

    for (qsizetype i = 0; i < processes.size(); ++i) {
        QProcess *process = processes.at(i);
        if (ended.at(i)) {
            QVERIFY2(process->waitForFinished(5000), qPrintable(copies.at(i)));
            // QProcess reports death by a signal as CrashExit, so a copy that merely exited by
            // itself fails here.
            QCOMPARE(process->exitStatus(), QProcess::CrashExit);
        } else {
            QVERIFY2(process->state() == QProcess::Running, qPrintable(copies.at(i)));
            QVERIFY(ProcessTable::isRunning(process->processId()));
        }
    }
}

void TestProcessTermination::killsChildProcessesToo()
{
    QProcess *parent = startCopy("A/" + m_name, {"child"});
    QVERIFY(parent);
    // With the "child" argument the first line printed is the process id of the helper's child.
    const qint64 child = parent->readLine().trimmed().toLongLong();
    QVERIFY(child > 0);
    QVERIFY(ProcessTable::isRunning(child));
    QProcess *other = startCopy("B/" + m_name);
    QVERIFY(other);

    CommonSDKTools::killProcessByName(m_name, m_env->path("A"));

    QVERIFY(parent->waitForFinished(5000));
    // The child is no QProcess of this test, so its end can only be followed by its id.
    QVERIFY(ProcessTable::waitForExit(child, 5000));
    QCOMPARE(other->state(), QProcess::Running);
}

void TestProcessTermination::leavesEverythingAloneWithoutMatch()
{
    QProcess *process = startCopy("A/" + m_name);
    QVERIFY(process);
    CommonSDKTools::killProcessByNameThorough(m_name, m_env->path("missing-folder"));
    // A name with a folder part must not match by its last part, although A holds a running copy
    // of that name.
    CommonSDKTools::killProcessByNameThorough(QStringLiteral("sub/") + m_name, m_env->path("A"));
    // An empty name must match nothing, rather than everything in the folder.
    CommonSDKTools::killProcessByNameThorough(QString(), m_env->path("A"));
    CommonSDKTools::killProcessByNameThorough(m_name.toUpper(), m_env->path("A"));
    QCOMPARE(process->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestProcessTermination)
#include "tst_processtermination.moc"

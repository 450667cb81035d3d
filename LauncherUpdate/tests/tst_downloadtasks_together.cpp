// The launcher's and the updater's download tasks in one program: launcher_core and update_core
// linked together, each task still reporting in its own program's words. Once the two
// programs' runs were one symbol, such a link failed or took one run for both.
#include "NetWork/curldownloadtask.h"
#include "NetWork/nxsdkdownloadmanager.h"
#include "download/nxsdkdownloadmanager.h"
#include "download/updatedownloadtask.h"

#include "CurlTaskRecord.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// An address on this machine where nothing listens: the probe is refused at once.
QString refusedAddress()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return QString();
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("https://127.0.0.1:%1/archive.7z").arg(port);
}

} // namespace

class TestDownloadTasksTogether : public QObject
{
    Q_OBJECT

private slots:
    void eachTaskReportsItsOwnWay_data();
    void eachTaskReportsItsOwnWay();
    void bothManagersLive();
};

void TestDownloadTasksTogether::eachTaskReportsItsOwnWay_data()
{
    QTest::addColumn<bool>("updater");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QString>("errorCode");
    QTest::newRow("launcher") << false
                              << "Unable to connect to the network, please check your network settings" << "1";
    QTest::newRow("updater") << true << "Download link verification failed. Please try again." << "";
}

void TestDownloadTasksTogether::eachTaskReportsItsOwnWay()
{
    QFETCH(bool, updater);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString address = refusedAddress();
    QVERIFY(!address.isEmpty());
    const QString savePath = dir.filePath(QStringLiteral("archive.7z"));
    std::unique_ptr<CurlDownloadTask> task = updater ? std::make_unique<UpdateDownloadTask>(address, savePath)
                                                     : std::make_unique<CurlDownloadTask>(address, savePath);
    CurlTaskRecord record(*task);
    task->setAutoDelete(false);
    QThreadPool pool;
    pool.start(task.get());
    QTRY_COMPARE_WITH_TIMEOUT(record.ends(), qsizetype(1), 30000);
    pool.waitForDone();

    QCOMPARE(record.finished.size(), qsizetype(1));
    const QVariantList outcome = record.finished.at(0);
    QCOMPARE(outcome.at(1).toBool(), false);
    QCOMPARE(outcome.at(2).toInt(), int(QNetworkReply::ConnectionRefusedError));
    QTEST(outcome.at(3).toString(), "errorString");
    QTEST(outcome.at(4).toString(), "errorCode");
}

// The two managers share a class name; their namespaces keep them apart in one program.
void TestDownloadTasksTogether::bothManagersLive()
{
    launcher_download::NxSDKDownloadManager launcherManager;
    update_download::NxSDKDownloadManager updaterManager;
    QVERIFY(qstrcmp(launcherManager.metaObject()->className(), updaterManager.metaObject()->className()) != 0);
}

QTEST_GUILESS_MAIN(TestDownloadTasksTogether)
#include "tst_downloadtasks_together.moc"

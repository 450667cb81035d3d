// The road harness's services double against the launcher's own sealed requests: the harness
// starts its servers on a copy of the demo world, the launcher's envelope code, under the
// settings file the harness wrote, seals one template-version request, and the double opens it
// and answers the world's template reply, which the launcher's code opens in turn.
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NetworkResponse.h"
#include "NxSDKTools/NxSDKTools.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "TestEnvironment.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <optional>

namespace {

// Copies the world, starts the harness's servers on it, prints the settings file's path and
// serves until its input ends.
const char kServe[] = R"(
import json, os, shutil, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e", "road"))
import road
world = os.path.join(sys.argv[3], "world")
shutil.copytree(sys.argv[2], world, symlinks=True)
root = road.DataRoot(os.path.join(sys.argv[3], "root"))
root.create()
servers = road.Servers(root, world)
try:
    servers.start()
    print(json.dumps({"settings": root.folder("settings.ini"), "world": servers.world}), flush=True)
    sys.stdin.read()
finally:
    servers.stop()
    root.close()
)";

const QString kTemplatePath = QStringLiteral("/api/v2/template/getCurrentVersionV2");
constexpr int kWaitMs = 120000;

QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestRoadHarnessSealed : public QObject
{
    Q_OBJECT

private slots:
    void doubleOpensTheLaunchersRequest();

private:
    // Reads the harness's settings file into the launcher's settings.
    void useSettings(TestEnvironment &env, const QString &file);
};

void TestRoadHarnessSealed::useSettings(TestEnvironment &env, const QString &file)
{
    // Read as the lines they are: QSettings would take "key,iv" for a list.
    QMap<QString, QString> values;
    for (const QByteArray &line : TestEnvironment::readFile(file).split('\n')) {
        const int equals = line.indexOf('=');
        if (line.startsWith(';') || equals <= 0)
            continue;
        values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    QVERIFY2(values.contains(QStringLiteral("aesOpenApi")), qPrintable(file));
    env.setSettings(values);
    groundkit::settings::reload();
    launcher_core::settings::reload();
}

void TestRoadHarnessSealed::doubleOpensTheLaunchersRequest()
{
    TestEnvironment env;
    const QString world = QDir(TestEnvironment::binDir()).absoluteFilePath(QStringLiteral("../world"));
    QVERIFY2(QFileInfo::exists(world + QStringLiteral("/world.json")), qPrintable(world));
    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    serve.start(TestEnvironment::python(), {QStringLiteral("-c"), QString::fromLatin1(kServe),
                                            TestEnvironment::sourceDir(), world, env.root()});
    QVERIFY(serve.waitForStarted());
    // However the test ends, the harness gets the end of its input and stops what it started;
    // a killed harness would leave its servers behind.
    const auto stop = qScopeGuard([&serve] {
        serve.closeWriteChannel();
        serve.waitForFinished(30000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(serve.canReadLine() || serve.state() == QProcess::NotRunning, kWaitMs);
    const QJsonObject started = objectOf(serve.readLine());
    QVERIFY2(started.contains(QStringLiteral("settings")), "the harness did not start its servers");
    useSettings(env, started.value(QStringLiteral("settings")).toString());

    int code = 0;
    QVERIFY2(initLaunchTovCrypto(&code), qPrintable(QString::number(code)));
    LaunchDomainManager domains(QString::fromStdString(launcher_core::settings::launchServerPrimaryUrl()),
                                QString::fromStdString(launcher_core::settings::launchServerBackupUrl()),
                                env.path(QStringLiteral("domain_state.json")),
                                [] { return QDateTime::currentMSecsSinceEpoch(); });
    QNetworkRequest request(QUrl(domains.currentDomainUrl() + kTemplatePath));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    NxSDKTools::setCommonRequestHeaders(request);
    NxCrypto &crypto = NxCryptoLaunchManager::instance();
    const NxSDKTools::TovEncryptedPost post =
        NxSDKTools::prepareTovEncryptedPost(request, QByteArrayLiteral(R"({"appId":"veld"})"), crypto);
    QVERIFY2(post.ok, qPrintable(QString::number(post.errorCode)));

    std::optional<NetworkResponse> answer;
    QObject context;
    domains.postAsync(request, post.body, &context, [&answer](const NetworkResponse &response) { answer = response; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kWaitMs);
    QVERIFY2(answer->httpStatus == 200, answer->body.constData());
    const QJsonObject reply = objectOf(answer->body);
    QCOMPARE(reply.value(QStringLiteral("code")).toInt(-1), 0);
    int openError = 0;
    const QByteArray plain = NxSDKTools::decryptTovResponseData(reply, answer->headers.value("tov-sign"), crypto,
                                                                post.timestamp, post.nonce, &openError);
    QVERIFY2(!plain.isEmpty(), qPrintable(QString::number(openError)));
    // The harness binds the world in a folder of its own, to the ports it picked.
    const QString served = started.value(QStringLiteral("world")).toString() + QStringLiteral("/bound/launch")
                           + kTemplatePath + QStringLiteral(".json");
    QCOMPARE(objectOf(plain), objectOf(TestEnvironment::readFile(served)));

    serve.closeWriteChannel();
    QVERIFY(serve.waitForFinished(30000));
    QCOMPARE(serve.exitCode(), 0);
}

QTEST_MAIN(TestRoadHarnessSealed)
#include "roadharness_sealed.moc"

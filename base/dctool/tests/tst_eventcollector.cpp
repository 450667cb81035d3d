/*
 * Runs real HTTPS uploads against a local double process and checks both what the double recorded
 * and how each answer is classified. Setup starts the double, then feeds its port and CA file into
 * the settings that the request builder and TLS configuration depend on. Each test sends events
 * through one helper and steers or queries the double through another; both block until the reply
 * ends. The double and the settings are shared by all tests, so the order of the tests matters.
 */
#include "commontool/ServiceTls.h"
#include "dctool/EventUpload.h"
#include "dctool/EventUploadOutcome.h"
#include "groundkit_settings.h"

#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Given both to the double and to the settings, so the two sides work with the same label.
const QString kLabel = QStringLiteral("tstlbl7");

struct Answer
{
    // Stays 0 when no HTTP status line arrived, as after a timeout or a failed TLS handshake.
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Turns an asynchronous reply into a plain value by spinning a local event loop. The 20-second
// timer keeps a stuck reply from hanging the run; in that case the status is 0 while the error may
// still be NoError, so check both. The reply is consumed here and must not be used afterwards.
Answer waitFor(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error()};
    reply->deleteLater();
    return answer;
}

// The number tells events apart, so a comparison also catches lost or reordered ones.
QJsonObject sampleEvent(int n)
{
    return QJsonObject{{"udid", "u-1"}, {"appid", "wvc_isrrfvdv_ittt"}, {"event_id", "download"}, {"n", n}};
}

} // namespace

// The upload request against the services double's event collector over real HTTPS.
class TestEventCollector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs slots in declaration order. This one expects exactly one recorded upload, so it
    // must stay ahead of the other tests that post events.
    void acceptedUploadIsRecorded();
    void scriptedAnswers_data();
    void scriptedAnswers();
    void untrustedCertificateIsRefused();

private:
    Answer post(const QList<QJsonObject> &events, int timeoutMs = EventUpload::kAsyncTimeoutMs);
    // A null body, the default, sends a GET; any other body, even an empty non-null one, sends a
    // POST.
    Answer control(const QString &path, const QByteArray &body = {});

    // Declared before the process member, so it is destroyed after it.
    std::unique_ptr<TestEnvironment> m_env;
    PeerProcess m_double;
    QNetworkAccessManager *m_network = nullptr;
    QString m_base;
    QString m_ca;
};

void TestEventCollector::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start("services_double.py", {"--dir", m_env->path("double"), "--label", kLabel}),
             qPrintable(m_double.errorText()));
    // The port and the CA path are known only once the double is running, so the settings can't be
    // written earlier.
    m_base = QStringLiteral("https://127.0.0.1:%1").arg(m_double.port());
    m_ca = m_double.readyInfo().value("ca").toString();
    m_env->setSettings({{"eventCollectorUrl", m_base}, {"eventUploadIvLabel", kLabel}, {"serviceCaFile", m_ca}});
    groundkit::settings::reload();
    m_network = new QNetworkAccessManager(this);
}

void TestEventCollector::cleanupTestCase()
{
    m_double.stop();
}

Answer TestEventCollector::post(const QList<QJsonObject> &events, int timeoutMs)
{
    const QByteArray body = EventUpload::buildEventUploadBody(events);
    return waitFor(m_network->post(EventUpload::makeRequest(timeoutMs), body));
}

Answer TestEventCollector::control(const QString &path, const QByteArray &body)
{
    QNetworkRequest request(QUrl(m_base + path));
    // Control calls use the same CA setting as uploads, so they too depend on setup having loaded
    // it.
    request.setSslConfiguration(ServiceTls::configuration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return waitFor(body.isNull() ? m_network->get(request) : m_network->post(request, body));
}

void TestEventCollector::acceptedUploadIsRecorded()
{
    const Answer answer = post({sampleEvent(1), sampleEvent(2)});
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, 200);
    QVERIFY(EventUploadOutcome::classifyUploadOutcome(answer.status, answer.body).success);
    // A failed or malformed answer parses to an empty object, which then fails the size check
    // below.
    const QJsonObject received = QJsonDocument::fromJson(control("/_received").body).object();
    const QJsonArray uploads = received.value("/collect").toArray();
    QCOMPARE(uploads.size(), 1);
    const QJsonObject upload = uploads.first().toObject();
    QCOMPARE(upload.value("events").toArray(), (QJsonArray{sampleEvent(1), sampleEvent(2)}));
    const QJsonObject headers = upload.value("headers").toObject();
    QCOMPARE(headers.value("gz").toString(), QStringLiteral("on"));
    QCOMPARE(headers.value("enc").toString(), QStringLiteral("on"));
    QCOMPARE(headers.value("user-agent").toString(), QStringLiteral("Mozilla/5.0"));
    QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/octet-stream"));
    // The events carry a udid in their body, but it must not show up as this header.
    QVERIFY(!headers.contains("sdk-udid"));
}

void TestEventCollector::scriptedAnswers_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("unrecoverable");
    QTest::newRow("500") << QByteArray(R"({"status": 500, "body": "busy"})") << false << false;
    QTest::newRow("200 code 3") << QByteArray(R"({"status": 200, "body": "{\"code\": 3}"})") << false << false;
    QTest::newRow("510") << QByteArray(R"({"status": 510})") << false << true;
    // The 3000 ms delay outlasts the 1000 ms timeout used for these rows, so the outcome is judged
    // from status 0 and must remain retryable.
    QTest::newRow("no answer in time") << QByteArray(R"({"delay_ms": 3000})") << false << false;
}

void TestEventCollector::scriptedAnswers()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, success);
    QFETCH(bool, unrecoverable);
    // The script has to be in place before the upload it is meant to affect.
    QCOMPARE(control("/_script", script).status, 200);
    const Answer answer = post({sampleEvent(7)}, 1000);
    const EventUploadOutcome::Outcome outcome = EventUploadOutcome::classifyUploadOutcome(answer.status, answer.body);
    QCOMPARE(outcome.success, success);
    QCOMPARE(outcome.unrecoverable, unrecoverable);
    // The next upload is answered normally again.
    QVERIFY(EventUploadOutcome::classifyUploadOutcome(post({sampleEvent(8)}).status, {}).success);
}

void TestEventCollector::untrustedCertificateIsRefused()
{
    // Leaves out the CA file, and nothing restores it, so a test added after this one would have
    // to set it again.
    m_env->setSettings({{"eventCollectorUrl", m_base}, {"eventUploadIvLabel", kLabel}});
    groundkit::settings::reload();
    // A kept-alive connection from an earlier test has already passed its handshake; reusing it
    // would skip the certificate check.
    m_network->clearConnectionCache();
    m_network->clearAccessCache();
    const Answer answer = post({sampleEvent(9)});
    QVERIFY(answer.error != QNetworkReply::NoError);
    // The handshake fails before any HTTP exchange, hence no status.
    QCOMPARE(answer.status, 0);
    QVERIFY(!EventUploadOutcome::classifyUploadOutcome(answer.status, answer.body).success);
}

QTEST_GUILESS_MAIN(TestEventCollector)
#include "tst_eventcollector.moc"

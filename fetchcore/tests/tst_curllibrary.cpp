// libcurl opened on the first transfer: a process that links fetchcore maps no libcurl until a
// transfer starts, and every kind of option and information item passes through to the real
// library (a local file transferred with libcurl's file:// handler).
#include "CurlLibrary.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>

namespace {

// Linux lists the files mapped into a process in this pseudo-file, so the library's name shows up
// once it is loaded. The result is also false when the file cannot be opened.
bool libcurlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcurl.so");
}

// A libcurl write callback: the block is size times count bytes long, and returning any other
// number would make libcurl end the transfer with a write error. target is the QByteArray set as
// CURLOPT_WRITEDATA.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

class TestCurlLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs slots in the order they are declared, so this one has to stay ahead of the
    // tests that make handles.
    void notMappedBeforeATransfer();
    void optionsReachTheLibrary_data();
    void optionsReachTheLibrary();
    void informationComesBack();
};

// Runs first: nothing of this test has called curl yet.
void TestCurlLibrary::notMappedBeforeATransfer()
{
    QVERIFY(!libcurlMapped());
    // The download manager asks for the global set-up when it is made, long before a transfer.
    QCOMPARE(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    // The set-up call has reported success, yet the library must still be closed; making an easy
    // handle is what opens it.
    QVERIFY(!fetchcore::curlLibraryOpen());
    QVERIFY(!libcurlMapped());
    CURL *handle = curl_easy_init();
    QVERIFY(handle);
    QVERIFY(fetchcore::curlLibraryOpen());
    QVERIFY(libcurlMapped());
    curl_easy_cleanup(handle);
}

// Each row sets one option of another type class on a transfer of "0123456789".
void TestCurlLibrary::optionsReachTheLibrary_data()
{
    QTest::addColumn<int>("option");
    // Holds a qint64 or a QByteArray, and the held type helps choose the setopt call in the test.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("body");
    // Ten digits less the first six leave "6789".
    QTest::newRow("off_t: resume from byte 6") << int(CURLOPT_RESUME_FROM_LARGE) << QVariant(qint64(6))
                                                << QByteArray("6789");
    QTest::newRow("long: no body") << int(CURLOPT_NOBODY) << QVariant(qint64(1)) << QByteArray();
    QTest::newRow("long: resume from byte 3") << int(CURLOPT_RESUME_FROM) << QVariant(qint64(3))
                                               << QByteArray("3456789");
    // Both ends of a range count, so 2-4 gives three bytes.
    QTest::newRow("pointer: a range") << int(CURLOPT_RANGE) << QVariant(QByteArray("2-4")) << QByteArray("234");
}

void TestCurlLibrary::optionsReachTheLibrary()
{
    QFETCH(int, option);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, body);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath("digits"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    const QByteArray url = "file://" + file.fileName().toUtf8();
    const QByteArray text = value.toByteArray();

    CURL *handle = curl_easy_init();
    QVERIFY(handle);
    QByteArray received;
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_URL, url.constData()), CURLE_OK);
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received), CURLE_OK);
    CURLcode set = CURLE_OK;
    // curl_easy_setopt is variadic, so the argument must have the exact type the option reads.
    // Option numbers are grouped by type: CURLOPT_RESUME_FROM_LARGE lies above CURLOPTTYPE_OFF_T
    // and gets a curl_off_t, while CURLOPT_RESUME_FROM lies below it and gets a long.
    if (value.typeId() == QMetaType::QByteArray)
        set = curl_easy_setopt(handle, CURLoption(option), text.constData());
    else if (option >= CURLOPTTYPE_OFF_T)
        set = curl_easy_setopt(handle, CURLoption(option), curl_off_t(value.toLongLong()));
    else
        set = curl_easy_setopt(handle, CURLoption(option), long(value.toLongLong()));
    QCOMPARE(set, CURLE_OK);
    const CURLcode result = curl_easy_perform(handle);
    QVERIFY2(result == CURLE_OK, curl_easy_strerror(result));
    QCOMPARE(received, body);
    curl_easy_cleanup(handle);
}

void TestCurlLibrary::informationComesBack()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath("seven"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1234567");
    file.close();
    const QByteArray url = "file://" + file.fileName().toUtf8();
    CURL *handle = curl_easy_init();
    QVERIFY(handle);
    QByteArray received;
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    QCOMPARE(curl_easy_perform(handle), CURLE_OK);
    // Starts at -1, so a call that reports success without storing anything is caught by the
    // comparison with 7.
    curl_off_t size = -1;
    QCOMPARE(curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    QCOMPARE(qint64(size), qint64(7));
    char *effective = nullptr;
    QCOMPARE(curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
    // The string belongs to the handle, so it is compared before curl_easy_cleanup frees it.
    QCOMPARE(QByteArray(effective), url);
    curl_easy_cleanup(handle);
    // Needs no handle, so it can follow the cleanup.
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    QVERIFY(info && info->version);
}

QTEST_GUILESS_MAIN(TestCurlLibrary)
#include "tst_curllibrary.moc"

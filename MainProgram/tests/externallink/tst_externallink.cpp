// What the launcher hands to the desktop: web addresses with a host, existing folders, and the
// links clicked in a text browser, observed through handlers that take the desktop's place.
#include "CommonWidget/externallink.h"

#include "KiteTextBrowser.h"

#include "MessageLog.h"
#include "UrlRecorder.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

using kite_components::KiteTextBrowser;

namespace {

// Counted in the log: a refused web address must leave exactly one line with this text, an opened
// one none.
const QString kRefused = QStringLiteral("[externallink] link not opened");

} // namespace

// Qt Test finds the private slots through moc and runs a test once for each row of the slot with
// the same name plus _data; QFETCH reads the row's columns by name, so the variable names must
// match the column names.
class TestExternalLink : public QObject
{
    Q_OBJECT

private slots:
    void webAddresses_data();
    void webAddresses();
    void refusalNamesOnlyTheScheme();
    void localFolders_data();
    void localFolders();
    void browserLinksOpenOnce_data();
    void browserLinksOpenOnce();
};

void TestExternalLink::webAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing reaches the desktop
    QTest::newRow("https") << "https://guide.example.test/bios" << "https://guide.example.test/bios";
    QTest::newRow("http with query") << "http://example.test/a?b=c" << "http://example.test/a?b=c";
    QTest::newRow("scheme in capitals") << "HTTPS://example.test/x" << "https://example.test/x";
    QTest::newRow("lenient: a space") << "https://example.test/a b" << "https://example.test/a%20b";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("custom scheme") << "vnd.custom:run" << "";
    QTest::newRow("no scheme") << "not a url" << "";
    // Without a scheme the whole text parses as a relative path, so example.test is no host here.
    QTest::newRow("host without scheme") << "example.test/guide" << "";
    QTest::newRow("https without host") << "https:///path" << "";
    QTest::newRow("https, nothing more") << "https:" << "";
}

void TestExternalLink::webAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    // Both observers must exist before the call, or its address and its log line would go
    // unrecorded.
    UrlRecorder recorder;
    MessageLog log;
    const bool taken = openExternalLink(address);
    QCOMPARE(taken, !opened.isEmpty());
    if (opened.isEmpty()) {
        QVERIFY(recorder.urls().isEmpty());
        QCOMPARE(log.messagesWith(kRefused).size(), 1);
    } else {
        // Comparing whole lists checks the address and also that it was opened just once.
        QCOMPARE(recorder.urls(), QList<QUrl>{QUrl(opened)});
        QVERIFY(!log.contains(kRefused));
    }
}

// A refused address may carry anything: the log line names its scheme, never the address.
void TestExternalLink::refusalNamesOnlyTheScheme()
{
    UrlRecorder recorder;
    MessageLog log;
    QVERIFY(!openExternalLink(QStringLiteral("file:///home/someone/secret-token-123")));
    const QStringList lines = log.messagesWith(kRefused);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QLatin1String("file")));
    QVERIFY(!lines.first().contains(QLatin1String("secret-token-123")));
}

void TestExternalLink::localFolders_data()
{
    QTest::addColumn<QString>("relative"); // under the test's folder; "-" for an empty path
    QTest::addColumn<bool>("opens");
    QTest::newRow("existing folder") << "game" << true;
    QTest::newRow("missing folder") << "missing" << false;
    QTest::newRow("a file, not a folder") << "game/readme.txt" << false;
    QTest::newRow("empty path") << "-" << false;
}

void TestExternalLink::localFolders()
{
    QFETCH(QString, relative);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("game")));
    // Opening for writing creates the file, so the readme.txt row names something that exists and
    // is refused for not being a folder.
    QFile file(dir.filePath(QStringLiteral("game/readme.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty name joined to dir would give the temporary folder itself, which exists, so the "-"
    // row passes a null string instead.
    const QString path = relative == QLatin1String("-") ? QString() : dir.filePath(relative);

    UrlRecorder recorder;
    MessageLog log;
    QCOMPARE(openLocalFolder(path), opens);
    if (opens) {
        QCOMPARE(recorder.urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    } else {
        QVERIFY(recorder.urls().isEmpty());
        QCOMPARE(log.messagesWith(QStringLiteral("[externallink] folder not opened")).size(), 1);
    }
}

void TestExternalLink::browserLinksOpenOnce_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<int>("openings");
    QTest::newRow("https") << "https://guide.example.test/bios" << 1;
    QTest::newRow("http") << "http://guide.example.test/bios" << 1;
    QTest::newRow("file") << "file:///etc/passwd" << 0;
    QTest::newRow("custom scheme") << "vnd.custom:run" << 0;
    QTest::newRow("https without host") << "https:///bios" << 0;
}

// A real click on the link: the browser's own opening is cut off, so the link opens once at
// most, and only through the checks above.
void TestExternalLink::browserLinksOpenOnce()
{
    QFETCH(QString, href);
    QFETCH(int, openings);
    UrlRecorder recorder;
    KiteTextBrowser browser;
    browser.SetBaseFont(14, QFont::Normal, true);
    connectExternalLinks(&browser);
    browser.SetText(QStringLiteral("Read "));
    browser.InsertAnchor(QStringLiteral("the guide"), href, QStringLiteral("#FFDF84"), true);
    browser.resize(300, browser.height());
    browser.show();
    // The text must be laid out in a shown window before cursorRect() gives a point worth
    // clicking.
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QTextCursor inLink(browser.document());
    // The link covers positions 5 to 14 of "Read the guide"; position 10, after "Read the g", lies
    // well inside it.
    inLink.setPosition(int(QStringLiteral("Read the g").size()));
    const QPoint at = browser.cursorRect(inLink).center();
    QCOMPARE(browser.anchorAt(at), href);
    QSignalSpy clicked(&browser, &QTextBrowser::anchorClicked);
    // cursorRect() and anchorAt() use viewport coordinates, so the click goes to the viewport and
    // not to the browser widget.
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
    // One signal even in the rows with 0 openings proves that the click hit the link, so a missing
    // opening is a refusal and not a missed click.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(recorder.urls().size(), openings);
    // Had the browser followed the link itself, the target could have replaced this text.
    QCOMPARE(browser.GetText(), QStringLiteral("Read the guide"));
}

QTEST_MAIN(TestExternalLink)
#include "tst_externallink.moc"

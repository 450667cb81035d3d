// The information dialogs: evenly spread buttons, the OK and Cancel switches, the fixed small
// body, the white body text, how each kind ends, and links that open once and only on the web.
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteMiddleInformationDialog.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "UrlRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <functional>

using namespace kite_components;

namespace {

// Drives the small, small blocking and middle information dialogs through their setters and
// simulated clicks, then checks geometry, text colours, signals and result codes. Modal runs go
// through execWith, which queues the steps before exec() blocks; the other tests show the dialog
// and carry on. Positions are measured inside the shadow content frame, so the space around it
// does not count. The scheme list is handed to the recorder in the link test and includes schemes
// expected to open nothing, so that an unwanted opening would be counted too.
const QStringList kSchemes = {QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file"), QStringLiteral("javascript")};

// Runs the dialog modally, performs the steps while it is open and returns its result code. The
// steps must be queued beforehand because exec() returns only when the dialog ends. The first
// timer fires once the loop is running, and the nested one puts the steps a further pass later.
// The dialog is the context object of the timers, so none of them fires after it is destroyed.
int execWith(KiteBlockingDialog &dialog, const std::function<void()> &steps)
{
    QTimer::singleShot(0, &dialog, [&dialog, steps] { QTimer::singleShot(0, &dialog, steps); });
    // Keeps a dialog that never ends from hanging the test run: after 60 seconds it finishes with
    // -99, a result that no test here expects.
    QTimer::singleShot(60000, &dialog, [&dialog] { dialog.done(-99); });
    return dialog.exec();
}

// The frame must be an ancestor of the widget, as QWidget::mapTo requires.
int leftInShell(KiteDialog &dialog, QWidget *widget)
{
    return widget->mapTo(dialog.GetShadowContentFrame(), QPoint(0, 0)).x();
}

// Takes the zero-based index of an existing character, not a cursor position between two
// characters.
QColor foregroundAt(KiteTextBrowser &browser, int position)
{
    QTextCursor cursor(browser.document());
    cursor.setPosition(position + 1); // the format of the character before the cursor
    return cursor.charFormat().foreground().color();
}

} // namespace

class tst_KiteInformationDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void smallButtonsSpreadEvenly_data();
    void smallButtonsSpreadEvenly();
    void middleButtonsSpreadEvenly();
    void okCancelVisibility_data();
    void okCancelVisibility();
    void smallBodyIsFixed();
    void bodyTextIsWhite();
    void blockingEndings_data();
    void blockingEndings();
    void smallDialogButtonsOnlySignal();
    void middleDialogButtonsOnlySignal();
    void leftButtonStyles_data();
    void leftButtonStyles();
    void linkOpensOnce_data();
    void linkOpensOnce();
};

// Runs once before all tests. The style manager is a shared instance, so the language set here
// stays in force for every dialog built afterwards.
void tst_KiteInformationDialogs::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteInformationDialogs::smallButtonsSpreadEvenly_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("cancelLeft");
    QTest::addColumn<int>("okLeft");
    // 428 wide: (428 - 2 * 160) / 3 = 36 and (428 - 160) / 2 = 134.
    QTest::newRow("two buttons") << true << true << 36 << 36 << 232;
    // A single button has equal margins on both sides: 134 + 160 + 134 = 428. With two, OK starts
    // at 36 + 160 + 36 = 232, and 36 remains to its right. The -1 marks a button that is absent
    // and therefore not measured.
    QTest::newRow("OK only: centred") << true << false << 134 << -1 << 134;
    QTest::newRow("Cancel only: centred") << false << true << 134 << 134 << -1;
}

void tst_KiteInformationDialogs::smallButtonsSpreadEvenly()
{
    QFETCH(bool, ok);
    QFETCH(bool, cancel);
    QFETCH(int, margin);
    QFETCH(int, cancelLeft);
    QFETCH(int, okLeft);
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("spread"));
    dialog.SetTitleText(QStringLiteral("Notice"));
    dialog.SetInformationText(QStringLiteral("Some notice"));
    // A button is taken out of the row by giving it no label; the visibility switches have their
    // own test.
    dialog.SetButtonOkText(ok ? QStringLiteral("OK") : QString());
    dialog.SetButtonCancelText(cancel ? QStringLiteral("Cancel") : QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.GetShadowContentFrame()->width(), 428);
    auto *row = qobject_cast<QHBoxLayout *>(dialog.GetDialogDeafultButtonFrame()->layout());
    QCOMPARE(row->contentsMargins(), QMargins(margin, 0, margin, 0));
    // Between two buttons the gap equals the outer margin. With one button the spacing has to be
    // 0, or it could shift the centred button.
    QCOMPARE(row->spacing(), ok && cancel ? margin : 0);
    if (ok) {
        QCOMPARE(dialog.GetDefaultButtonYes()->width(), 160);
        // The buttons may reach their final place only after the layout has run in the event loop,
        // so the position is polled for up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(leftInShell(dialog, dialog.GetDefaultButtonYes()), okLeft, 5000);
    }
    if (cancel) {
        QCOMPARE(dialog.GetDefaultButtonNo()->width(), 160);
        QTRY_COMPARE_WITH_TIMEOUT(leftInShell(dialog, dialog.GetDefaultButtonNo()), cancelLeft,
                                  5000);
    }
}

void tst_KiteInformationDialogs::middleButtonsSpreadEvenly()
{
    KiteMiddleInformationDialog dialog(QStringLiteral("middle"));
    dialog.SetInformationText(QStringLiteral("A wider notice"));
    dialog.SetButtonYesText(QStringLiteral("Continue"));
    dialog.SetButtonNoText(QStringLiteral("Back"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int width = dialog.GetShadowContentFrame()->width();
    QCOMPARE(width, 24 + 480 + 24); // as wide as the text width and the body margins
    // With a width of 528 this is (528 - 320) / 3 = 69, and the remainder below is (528 - 207 -
    // 320) / 2 = 0. The No button thus starts at 69 and the Yes button at 69 + 160 + 69 = 298.
    const int d = (width - 320) / 3;
    // The row is centred in the bottom area, so what the integer division leaves over is split
    // on both sides.
    const int rest = (width - 3 * d - 320) / 2;
    QTRY_COMPARE_WITH_TIMEOUT(leftInShell(dialog, dialog.GetDefaultButtonNo()), rest + d, 5000);
    QCOMPARE(leftInShell(dialog, dialog.GetDefaultButtonYes()), rest + d + 160 + d);
}

// Each call names a button and ends in + to show it or - to hide it, and the calls run in the
// order listed. The first two rows check that this order does not matter for independent buttons;
// the last one checks that the row comes back after both buttons were hidden.
void tst_KiteInformationDialogs::okCancelVisibility_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("okShown");
    QTest::addColumn<bool>("cancelShown");
    QTest::addColumn<bool>("rowShown");
    QTest::newRow("hide Cancel, show OK") << QStringList{"cancel-", "ok+"} << true << false << true;
    QTest::newRow("show OK, hide Cancel") << QStringList{"ok+", "cancel-"} << true << false << true;
    QTest::newRow("hide both") << QStringList{"ok-", "cancel-"} << false << false << false;
    QTest::newRow("hide both, show Cancel")
        << QStringList{"ok-", "cancel-", "cancel+"} << false << true << true;
}

void tst_KiteInformationDialogs::okCancelVisibility()
{
    QFETCH(QStringList, calls);
    QFETCH(bool, okShown);
    QFETCH(bool, cancelShown);
    QFETCH(bool, rowShown);
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("visibility"));
    dialog.SetButtonOkText(QStringLiteral("OK"));
    dialog.SetButtonCancelText(QStringLiteral("Cancel"));
    // as_const keeps the loop from detaching the shared string list.
    for (const QString &call : std::as_const(calls)) {
        const bool show = call.endsWith('+');
        if (call.startsWith("ok"))
            dialog.SetButtonOkVisible(show);
        else
            dialog.SetButtonCancelVisible(show);
    }
    // isVisible() is false for any child of a window that is not shown, so the checks have to come
    // after this call.
    dialog.show();
    QCOMPARE(dialog.GetDefaultButtonYes()->isVisible(), okShown);
    QCOMPARE(dialog.GetDefaultButtonNo()->isVisible(), cancelShown);
    QCOMPARE(dialog.GetDialogDeafultButtonFrame()->isVisible(), rowShown);
}

void tst_KiteInformationDialogs::smallBodyIsFixed()
{
    KiteSmallInformationDialog dialog(QStringLiteral("long"));
    QStringList words;
    for (int i = 0; i < 120; ++i)
        words << QStringLiteral("word%1").arg(i);
    dialog.SetInformationText(words.join(' '));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.GetShadowContentFrame()->width(), 428);
    QPointer<KiteTextBrowser> browser = dialog.GetTextBrowser();
    // The browser grows to the full height of its text while its parent stays at 138, so a long
    // text must not stretch the dialog.
    QVERIFY(browser->height() > 138);
    QCOMPARE(browser->height(), dialog.CalcTextLayout());
    QCOMPARE(browser->parentWidget()->height(), 138);
}

void tst_KiteInformationDialogs::bodyTextIsWhite()
{
    KiteSmallInformationDialog dialog(QStringLiteral("colours"));
    QPointer<KiteTextBrowser> browser = dialog.GetTextBrowser();
    // Red is set first so that the white found later must come from SetInformationText and not
    // from a colour that was already there.
    browser->SetTextColor(QStringLiteral("#FF0000"));
    dialog.SetInformationText(QStringLiteral("Plain %1"), {QStringLiteral("text")});
    dialog.InsertInformationText(QStringLiteral(" green"), QStringLiteral("#00FF00"));
    QCOMPARE(browser->toPlainText(), QStringLiteral("Plain text green"));
    QCOMPARE(foregroundAt(*browser, 0), QColor(Qt::white));
    // The prefix is 12 characters long, so index 12 is the r of green, well inside the inserted
    // part.
    QCOMPARE(foregroundAt(*browser, int(QStringLiteral("Plain text g").size())),
             QColor(Qt::green));
}

// 1 and 0 are the values of QDialog::Accepted and QDialog::Rejected. The title close button has
// its own result, 2, so a caller can tell it from Cancel.
void tst_KiteInformationDialogs::blockingEndings_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("expected");
    QTest::newRow("OK") << "ok" << 1;
    QTest::newRow("Cancel") << "cancel" << 0;
    QTest::newRow("title close") << "title" << 2;
}

void tst_KiteInformationDialogs::blockingEndings()
{
    QFETCH(QString, press);
    QFETCH(int, expected);
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("ending"));
    dialog.SetButtonOkText(QStringLiteral("OK"));
    dialog.SetButtonCancelText(QStringLiteral("Cancel"));
    // The casts give the branches one common pointer type, which the conditional operator needs.
    QWidget *target = press == "ok"       ? static_cast<QWidget *>(dialog.GetDefaultButtonYes())
                      : press == "cancel" ? static_cast<QWidget *>(dialog.GetDefaultButtonNo())
                                          : static_cast<QWidget *>(dialog.GetCloseButton());
    QCOMPARE(execWith(dialog, [target] { QTest::mouseClick(target, Qt::LeftButton); }), expected);
}

// Clicking Yes in this dialog emits the signal but leaves the dialog open, unlike the blocking
// kind.
void tst_KiteInformationDialogs::smallDialogButtonsOnlySignal()
{
    KiteSmallInformationDialog dialog(QStringLiteral("manual"));
    dialog.SetButtonYesText(QStringLiteral("OK"));
    QSignalSpy yes(&dialog, &KiteDialog::sButtonYesClicked);
    bool running = false;
    QCOMPARE(execWith(dialog,
                      [&] {
                          QTest::mouseClick(dialog.GetDefaultButtonYes(), Qt::LeftButton);
                          // Has to be read inside the steps, after the click and before accept(),
                          // because the dialog is closed by the time exec() returns.
                          running = dialog.isVisible();
                          // Ends the run with result 1; without it only the watchdog timer would
                          // end it.
                          dialog.accept();
                      }),
             1);
    QCOMPARE(yes.count(), 1);
    QVERIFY(running);
}

void tst_KiteInformationDialogs::middleDialogButtonsOnlySignal()
{
    KiteMiddleInformationDialog dialog(QStringLiteral("middle"));
    // Nothing has been configured yet, so the dialog must be application modal from construction.
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    dialog.SetButtonYesText(QStringLiteral("Continue"));
    dialog.SetButtonNoText(QStringLiteral("Back"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy yes(&dialog, &KiteDialog::sButtonYesClicked);
    QSignalSpy no(&dialog, &KiteDialog::sButtonNoClicked);
    QTest::mouseClick(dialog.GetDefaultButtonYes(), Qt::LeftButton);
    // The second click also relies on the first one having left the dialog open.
    QTest::mouseClick(dialog.GetDefaultButtonNo(), Qt::LeftButton);
    QCOMPARE(yes.count(), 1);
    QCOMPARE(no.count(), 1);
    QVERIFY(dialog.isVisible());
}

void tst_KiteInformationDialogs::leftButtonStyles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("text");
    QTest::newRow("grey") << int(LeftButtonGrey) << "#1D1D1D";
    QTest::newRow("dark") << int(LeftButtonDark) << "#FFFFFF";
    // 7 stands for a value outside the named styles and must fall back to the dark look.
    QTest::newRow("any other value is dark") << 7 << "#FFFFFF";
}

void tst_KiteInformationDialogs::leftButtonStyles()
{
    QFETCH(int, style);
    QFETCH(QString, text);
    KiteMiddleInformationDialog dialog(QStringLiteral("styles"));
    dialog.SetButtonNoText(QStringLiteral("Back"));
    dialog.SetLeftButtonDisplayStyle(InformationDialogLeftButtonStyle(style));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPointer<KiteLabel> label = dialog.GetDefaultButtonNo()->GetTextLabel();
    const QImage image = label->grab().toImage();
    // The brightest pixel of the glyphs is the text colour.
    QColor brightest(Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > qGray(brightest.rgb()))
                brightest = image.pixelColor(x, y);
    // Smoothed glyph edges need not reach the exact colour, so the limits are loose: #FFFFFF has
    // grey value 255 and #1D1D1D has 29, far on either side of 200 and 140.
    if (text == "#FFFFFF")
        QVERIFY2(qGray(brightest.rgb()) > 200, qPrintable(brightest.name()));
    else
        QVERIFY2(qGray(brightest.rgb()) < 140, qPrintable(brightest.name()));
    QCOMPARE(dialog.GetDefaultButtonNo()->width(), 160);
}

void tst_KiteInformationDialogs::linkOpensOnce_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<int>("openings");
    QTest::newRow("https") << QStringLiteral("https://example.com/terms") << 1;
    QTest::newRow("http") << QStringLiteral("http://example.com/terms") << 1;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << 0;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << 0;
}

// Both dialog kinds go through the same steps with one recorder, which is cleared at the start of
// each round so that the counts do not add up.
void tst_KiteInformationDialogs::linkOpensOnce()
{
    QFETCH(QString, href);
    QFETCH(int, openings);
    UrlRecorder recorder(kSchemes);
    for (int kind = 0; kind < 2; ++kind) {
        recorder.clear();
        KiteSmallInformationDialog small(QStringLiteral("small"));
        KiteMiddleInformationDialog middle(QStringLiteral("middle"));
        // One branch is cast to the base class so that both yield a KiteDialog reference; small
        // and middle have no conversion to each other.
        KiteDialog &dialog = kind == 0 ? static_cast<KiteDialog &>(small) : middle;
        QPointer<KiteTextBrowser> browser = kind == 0 ? small.GetTextBrowser()
                                                      : middle.GetTextBrowser();
        if (kind == 0) {
            small.SetInformationText(QStringLiteral("Read "));
            small.InsertInformationAnchor(QStringLiteral("the terms"), href,
                                          QStringLiteral("#00FF00"), true);
        } else {
            middle.SetInformationText(QStringLiteral("Read "));
            middle.InsertInformationAnchor(QStringLiteral("the terms"), href,
                                           QStringLiteral("#00FF00"), true);
        }
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTextCursor inLink(browser->document());
        // The link text covers characters 5 to 13 of "Read the terms". Position 10 lies inside it,
        // so the click does not land on an edge.
        inLink.setPosition(int(QStringLiteral("Read the t").size()));
        const QPoint at = browser->cursorRect(inLink).center();
        // Makes sure the point really hits the link. Both cursorRect and anchorAt use viewport
        // coordinates, which is why the click goes to the viewport as well.
        QCOMPARE(browser->anchorAt(at), href);
        QSignalSpy clicked(browser.data(), &QTextBrowser::anchorClicked);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
        // The click is reported for every scheme, so zero openings means that the address was
        // turned down, not that the click missed.
        QCOMPARE(clicked.count(), 1);
        // An exact count also catches a link that is opened twice by a single click.
        QCOMPARE(recorder.urls().size(), openings);
        dialog.close();
    }
}

QTEST_MAIN(tst_KiteInformationDialogs)
#include "tst_kiteinformationdialogs.moc"

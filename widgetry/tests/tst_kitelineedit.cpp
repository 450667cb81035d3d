/*
 * Checks KiteLineEdit and the KiteLineEditFrame around it: byte and character limits, the counter,
 * delayed change reports, placeholder, focus, clear button, paste and height. Input goes in as key
 * events, input method events, clipboard pastes or direct calls, and the results are read from the
 * text, from widget visibility and from signals. Functions ending in _data supply rows to the test
 * of the same name, which Qt Test runs once per row. The focus tests need a shown, active window,
 * which the Window helper provides; several others use a bare frame that is never shown. Language
 * and clipboard are shared by the whole process.
 */
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteLineEdit.h"
#include "KiteLineEditFrame.h"
#include "KiteStyleManager.h"
#include "TestEnvironment.h"

#include "translation/TranslationManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kite_components;

namespace {

const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<translations version="test">
  <context name="Global">
    <translation key="Search"><en_US>Search</en_US><zh_CN>搜索</zh_CN></translation>
  </context>
</translations>
)";

// A frame in a window beside a plain widget that can take presses outside the frame.
struct Window
{
    // The default member initialisers have already created both widgets when this body runs, so it
    // only lays them out.
    Window()
    {
        auto *layout = new QVBoxLayout(&top);
        layout->addWidget(frame);
        layout->addWidget(other);
        other->setMinimumSize(200, 40);
        // Gives the back frame an area of its own, so that a press on its centre has something to
        // hit.
        frame->GetBackCustomFrame()->setMinimumSize(30, 20);
        top.resize(320, 160);
        top.show();
        top.activateWindow();
    }
    // hasFocus() is true only in the active window, so the focus tests wait for this before they
    // check anything.
    bool ready() { return QTest::qWaitForWindowActive(&top); }
    // Through the window, as a real press arrives, so that application filters see it first.
    void pressOn(QWidget *widget)
    {
        const QPoint at = widget->mapTo(&top, widget->rect().center());
        // windowHandle() is null until the native window exists, so this relies on the constructor
        // having shown the window.
        QTest::mouseClick(top.windowHandle(), Qt::LeftButton, {}, at);
    }

    // Must be declared before the two widgets: members are initialised in this order, and both
    // take it as their parent. As the parent it also deletes them.
    QWidget top;
    KiteLineEditFrame *frame = new KiteLineEditFrame(&top);
    QWidget *other = new QWidget(&top);
};

// Key presses carrying text, one character each, as a keyboard layout would send them.
void typeText(QWidget *edit, const QString &text)
{
    // Steps through UTF-16 units, so a character made of two units would arrive as two halves. The
    // rows with such a character use insert instead.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

// Sends one input method step: preedit is the text still being composed, commitText the text that
// becomes final. With both empty, the composition is cancelled.
void commit(QWidget *edit, const QString &preedit, const QString &commitText)
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commitText);
    QApplication::sendEvent(edit, &event);
}

} // namespace

// The slots share one translation table and start in English. A row function and its test are tied
// by name alone, so they must be renamed together.
class tst_KiteLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void byteLimit_data();
    void byteLimit();
    void byteLimitPasteKey();
    void counter_data();
    void counter();
    void delayedReport();
    void delayZeroReportsAtOnce();
    void lineFeedsDropped();
    void placeholderFollowsLanguage();
    void placeholderHidesDuringComposition();
    void pressesMoveFocus();
    void pressInWindowOverFrameIsOutside_data();
    void pressInWindowOverFrameIsOutside();
    void clearButtonVisibility_data();
    void clearButtonVisibility();
    void contextMenuPastesOnce();
    void heightFollowsFont();
    void keyReleaseReachesParent();

private:
    TestEnvironment m_env;
};

void tst_KiteLineEdit::initTestCase()
{
    const QString table = m_env.path(QStringLiteral("table.xml"));
    QVERIFY(TestEnvironment::writeFile(table, QByteArray(kTable)));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    TranslationManager::instance()->updateTranslationData(QStringLiteral("t1"), table, false);
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// The limit counts UTF-8 bytes of the whole text, not just of the input. The three ways in are
// separate because keys, insert() and input method commits reach the edit by different routes.
void tst_KiteLineEdit::byteLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const QString e = QStringLiteral("é");   // two bytes
    const QString z = QStringLiteral("中");  // three bytes
    const QString smile = QStringLiteral("😀"); // four bytes, two UTF-16 units
    // Two characters take 4 bytes and fill the limit, so the third is refused.
    QTest::newRow("typed two-byte") << 4 << QString() << 0 << "type" << e + e + e << e + e;
    // Two characters take 6 of 7 bytes. The third would make 9, and the spare byte stays unused.
    QTest::newRow("typed three-byte") << 7 << QString() << 0 << "type" << z + z + z << z + z;
    // The sizes 1 + 3 + 2 come to exactly 6, so the limit itself is still allowed and only the
    // last letter is dropped.
    QTest::newRow("typed mixed fills exactly") << 6 << QString() << 0 << "type"
                                               << "a" + z + e + "b" << "a" + z + e;
    // The start takes 1 byte and the first inserted character brings it to 4. The next would make
    // 6, over the limit of 5, so the run ends there.
    QTest::newRow("inserted run cut between characters")
        << 5 << QStringLiteral("a") << 1 << "insert" << z + e + z << "a" + z;
    // The existing text takes 2 bytes and leaves 3, room for one inserted character. The excess
    // comes off the inserted run, not off the end of the text.
    QTest::newRow("insert into the middle keeps the tail")
        << 5 << QStringLiteral("ab") << 1 << "insert" << z + z << "a" + z + "b";
    // The letter and the four-byte character make 5 bytes, so the final letter no longer fits.
    QTest::newRow("four-byte character fits") << 5 << QString() << 0 << "insert"
                                              << "a" + smile + "b" << "a" + smile;
    // Only 3 bytes remain after the letter. Keeping one UTF-16 half of the pair would leave a
    // broken character, so the whole of it goes.
    QTest::newRow("four-byte character never halved") << 4 << QString() << 0 << "insert"
                                                      << "a" + smile << QStringLiteral("a");
    // The letters a and e alone would fit into 2 bytes, but the accent adds 2 more. Keeping the e
    // without its accent would change the text, so both are dropped.
    QTest::newRow("combining accent kept with its letter")
        << 2 << QString() << 0 << "insert" << QStringLiteral("ae\u0301") << QStringLiteral("a");
    QTest::newRow("input method commit") << 6 << QString() << 0 << "commit" << z + z + z << z + z;
    // The existing 2 bytes count, which leaves room for one two-byte character out of the two
    // committed.
    QTest::newRow("input method commit after text") << 4 << QStringLiteral("ab") << 2 << "commit"
                                                    << e + e << "ab" + e;
}

void tst_KiteLineEdit::byteLimit()
{
    QFETCH(int, limit);
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    KiteLineEditFrame frame;
    frame.SetText(start);
    frame.SetMaxLengthUTF8(limit);
    QLineEdit *edit = frame.GetLineEdit();
    edit->setCursorPosition(cursor);
    // Created after the starting text and the limit are set, so that it records only what the
    // input itself causes.
    QSignalSpy reports(&frame, &KiteLineEditFrame::SignalTextChanged);

    if (how == QLatin1String("type"))
        typeText(edit, input);
    else if (how == QLatin1String("insert"))
        edit->insert(input);
    else
        commit(edit, QString(), input);

    QCOMPARE(frame.GetText(), expected);
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().at(0).toString(), expected);
    // Looks at every report, not just the last: a text over the limit must not be announced even
    // briefly before it is cut.
    for (const QList<QVariant> &report : std::as_const(reports))
        QVERIFY2(report.at(0).toString().toUtf8().size() <= limit, qPrintable(report.at(0).toString()));
}

void tst_KiteLineEdit::byteLimitPasteKey()
{
    KiteLineEditFrame frame;
    frame.SetMaxLengthUTF8(7);
    // Three characters of 3 bytes each make 9. With a limit of 7, two of them fit.
    QApplication::clipboard()->setText(QStringLiteral("中文字"));
    QSignalSpy beforePaste(&frame, &KiteLineEditFrame::SignalBeforePaste);
    QTest::keyClick(frame.GetLineEdit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(beforePaste.count(), 1);
    QCOMPARE(frame.GetText(), QStringLiteral("中文"));
}

// A row sets either byteLimit or maxLength and leaves the other at 0. Under a byte limit the
// counter shows the remaining bytes divided by two and rounded up; under a character limit it
// shows the remaining characters.
void tst_KiteLineEdit::counter_data()
{
    QTest::addColumn<int>("byteLimit");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("shown");

    // 4 - 2 leaves 2 bytes, shown as 1.
    QTest::newRow("one wide character of four bytes") << 4 << 0 << QStringLiteral("é") << true << "1";
    QTest::newRow("two wide characters of four bytes") << 4 << 0 << QStringLiteral("éé") << true << "0";
    // 4 - 1 leaves 3 bytes, and 1.5 is shown as 2.
    QTest::newRow("odd room rounds up") << 4 << 0 << QStringLiteral("a") << true << "2";
    // No number is given because the label is hidden and its text is not compared.
    QTest::newRow("empty text hides the byte counter") << 4 << 0 << QString() << false << "";
    QTest::newRow("characters left") << 0 << 10 << QStringLiteral("abc") << true << "7";
    QTest::newRow("empty text shows the full length") << 0 << 10 << QString() << true << "10";
}

void tst_KiteLineEdit::counter()
{
    QFETCH(int, byteLimit);
    QFETCH(int, maxLength);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(QString, shown);

    QWidget top;
    auto *frame = new KiteLineEditFrame(&top);
    // isVisible() is false for any child of a hidden window, so the window is shown before the
    // counter is checked.
    top.show();
    if (byteLimit > 0)
        frame->SetMaxLengthUTF8(byteLimit);
    else
        frame->SetMaxLength(maxLength);
    // Typed and then taken back to the row's text, so the counter has gone through changes.
    frame->SetText(QStringLiteral("x"));
    frame->SetText(text);
    KiteLabel *counter = frame->GetWordCountLabel();
    QCOMPARE(counter->isVisible(), visible);
    if (visible)
        QCOMPARE(counter->GetText(), shown);
}

void tst_KiteLineEdit::delayedReport()
{
    KiteLineEditFrame frame;
    frame.EnableDelayTimer(300);
    QSignalSpy reports(&frame, &KiteLineEditFrame::SignalTextChanged);
    // Set only after the loop, and copied by the lambda whenever a report arrives. A report sent
    // during the burst would therefore leave reportAfterLastChange false.
    bool lastChangeMade = false;
    bool reportAfterLastChange = false;
    connect(&frame, &KiteLineEditFrame::SignalTextChanged, &frame,
            [&] { reportAfterLastChange = lastChangeMade; });
    // The event loop turns between the changes, as it does between key presses.
    for (const QString &text : {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")}) {
        frame.SetText(text);
        // Gives a timer that is already due the chance to fire, so a delay that did not start
        // again with each change could show itself here.
        QCoreApplication::processEvents();
    }
    lastChangeMade = true;
    // The long timeout only bounds a failing run; the check passes as soon as the single report is
    // in.
    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 10000);
    QVERIFY(reportAfterLastChange);
    QCOMPARE(reports.first().at(0).toString(), QStringLiteral("abc"));
    // A burst is reported once: nothing more follows within twice the delay.
    QTest::qWait(600);
    QCOMPARE(reports.count(), 1);
}

void tst_KiteLineEdit::delayZeroReportsAtOnce()
{
    KiteLineEditFrame frame;
    frame.EnableDelayTimer(0);
    QSignalSpy reports(&frame, &KiteLineEditFrame::SignalTextChanged);
    frame.SetText(QStringLiteral("a"));
    frame.SetText(QStringLiteral("ab"));
    // No event loop turns between the changes and this check, so both reports were sent from
    // within SetText.
    QCOMPARE(reports.count(), 2);
}

void tst_KiteLineEdit::lineFeedsDropped()
{
    KiteLineEditFrame frame;
    frame.SetText(QStringLiteral("a\nb"));
    QCOMPARE(frame.GetText(), QStringLiteral("ab"));
    // The frame and the edit inside it must agree, so the line feed is really gone and not merely
    // left out of what the frame returns.
    QCOMPARE(frame.GetLineEdit()->text(), QStringLiteral("ab"));
}

void tst_KiteLineEdit::placeholderFollowsLanguage()
{
    QWidget top;
    auto *edit = new KiteLineEdit(&top);
    edit->SetPlaceholderText(QStringLiteral("Search"));
    top.show();
    KiteLabel *placeholder = edit->GetPlaceholderLabel();
    QCOMPARE(placeholder->GetText(), QStringLiteral("Search"));
    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    // Polls, so the new text may also arrive through the event loop. The placeholder is not set
    // again after the switch.
    QTRY_COMPARE(placeholder->GetText(), QStringLiteral("搜索"));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    QTRY_COMPARE(placeholder->GetText(), QStringLiteral("Search"));

    // From here on the placeholder's visibility follows the text: shown while it is empty, hidden
    // as soon as there is a character.
    QVERIFY(placeholder->isVisible());
    edit->setText(QStringLiteral("x"));
    QVERIFY(!placeholder->isVisible());
    edit->clear();
    QVERIFY(placeholder->isVisible());
}

void tst_KiteLineEdit::placeholderHidesDuringComposition()
{
    QWidget top;
    auto *edit = new KiteLineEdit(&top);
    edit->SetPlaceholderText(QStringLiteral("Search"));
    top.show();
    KiteLabel *placeholder = edit->GetPlaceholderLabel();
    QVERIFY(placeholder->isVisible());
    commit(edit, QStringLiteral("zhong"), QString());
    QVERIFY(!placeholder->isVisible());
    // Composed text is not part of text(), so an empty text() alone is not enough to decide
    // whether the placeholder shows.
    QVERIFY(edit->text().isEmpty());
    commit(edit, QString(), QString()); // the composition is cancelled
    QVERIFY(placeholder->isVisible());
    commit(edit, QStringLiteral("zhong"), QString());
    // The commit ends the composition and leaves real text, so the placeholder stays hidden for a
    // different reason than before.
    commit(edit, QString(), QStringLiteral("中"));
    QVERIFY(!placeholder->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("中"));
}

void tst_KiteLineEdit::pressesMoveFocus()
{
    Window window;
    QVERIFY(window.ready());
    KiteLineEditFrame *frame = window.frame;
    QStringList order;
    // Appends a name to the shared list for each signal, so one comparison checks the order and
    // also that none came twice.
    const auto record = [&order, frame](auto signal, const char *name) {
        QObject::connect(frame, signal, frame, [&order, name] { order << QLatin1String(name); });
    };
    record(&KiteLineEditFrame::SignalBeforeEditFocus, "beforeEdit");
    record(&KiteLineEditFrame::SignalAfterEditFocus, "afterEdit");
    record(&KiteLineEditFrame::SignalBeforeLostFocus, "beforeLost");
    record(&KiteLineEditFrame::SignalAfterLostFocus, "afterLost");

    // The window gave the edit the focus when it was activated.
    frame->SetFocus(false);
    QVERIFY(!frame->GetLineEdit()->hasFocus());
    // Taking the focus away may itself have sent signals, which must not count towards the press
    // that follows.
    order.clear();
    window.pressOn(frame->GetLineEdit());
    QTRY_VERIFY(frame->GetLineEdit()->hasFocus());
    QCOMPARE(order, (QStringList{"beforeEdit", "afterEdit"}));

    order.clear();
    // The plain widget need not accept focus itself; a press outside the frame is enough to take
    // the focus from the edit.
    window.pressOn(window.other);
    QTRY_VERIFY(!frame->GetLineEdit()->hasFocus());
    QCOMPARE(order, (QStringList{"beforeLost", "afterLost"}));

    // The back frame gives the focus to the edit by default, and takes it away when told so.
    window.pressOn(frame->GetBackCustomFrame());
    QTRY_VERIFY(frame->GetLineEdit()->hasFocus());
    frame->SetCustomFrameClickFocus(false);
    window.pressOn(frame->GetBackCustomFrame());
    QTRY_VERIFY(!frame->GetLineEdit()->hasFocus());
}

void tst_KiteLineEdit::pressInWindowOverFrameIsOutside_data()
{
    QTest::addColumn<bool>("onBackFrame");
    QTest::newRow("over the edit") << false;
    QTest::newRow("over the back frame") << true;
}

// A screen position inside the frame is not enough to count as a press on it: the press must also
// belong to the frame's own window.
void tst_KiteLineEdit::pressInWindowOverFrameIsOutside()
{
    QFETCH(bool, onBackFrame);
    Window window;
    QVERIFY(window.ready());
    KiteLineEditFrame *frame = window.frame;
    QWidget *target = onBackFrame ? static_cast<QWidget *>(frame->GetBackCustomFrame())
                                  : frame->GetLineEdit();
    frame->SetFocus(false);
    QVERIFY(!frame->GetLineEdit()->hasFocus());

    // A window of its own (a dialog, a popup) lying over the frame on the screen.
    QWidget over;
    over.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Covers the frame exactly, in screen coordinates, because a window of its own is placed on
    // the screen and not within its parent.
    over.setGeometry(QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size()));
    over.show();
    QVERIFY(QTest::qWaitForWindowExposed(&over));
    QSignalSpy beforeEdit(frame, &KiteLineEditFrame::SignalBeforeEditFocus);
    const QPoint global = target->mapToGlobal(target->rect().center());
    // The same screen point is converted to the covering window's coordinates, so the click lands
    // over the target but goes to another window.
    QTest::mouseClick(over.windowHandle(), Qt::LeftButton, {}, over.mapFromGlobal(global));
    QCoreApplication::processEvents();
    QCOMPARE(beforeEdit.count(), 0);
    QVERIFY(!frame->GetLineEdit()->hasFocus());

    // The same spot pressed in the frame's own window still focuses the edit.
    over.hide();
    window.top.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.top));
    frame->SetFocus(false); // activation gave the edit the focus back
    // Drops whatever the activation and the SetFocus call caused, so the count of one below
    // belongs to the press alone.
    beforeEdit.clear();
    window.pressOn(target);
    QTRY_VERIFY(frame->GetLineEdit()->hasFocus());
    QCOMPARE(beforeEdit.count(), 1);
}

// The first row meets all four conditions for the button, and each row after it breaks exactly
// one. A failing row thus names the condition that was ignored.
void tst_KiteLineEdit::clearButtonVisibility_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("visible");

    QTest::newRow("focused with text") << true << true << "abc" << true << true;
    QTest::newRow("no focus") << true << false << "abc" << true << false;
    QTest::newRow("disabled") << false << true << "abc" << true << false;
    QTest::newRow("empty") << true << true << "" << true << false;
    QTest::newRow("turned off") << true << true << "abc" << false << false;
}

void tst_KiteLineEdit::clearButtonVisibility()
{
    QFETCH(bool, enabled);
    QFETCH(bool, focused);
    QFETCH(QString, text);
    QFETCH(bool, flag);
    QFETCH(bool, visible);

    Window window;
    QVERIFY(window.ready());
    KiteLineEditFrame *frame = window.frame;
    frame->SetClearButtonVisible(flag);
    if (focused) {
        frame->SetFocus(true);
        QTRY_VERIFY(frame->GetLineEdit()->hasFocus());
    } else {
        frame->SetFocus(false);
    }
    frame->SetText(text);
    // Comes last because a disabled widget cannot take the focus, and the row for the disabled
    // state asks for focus first.
    frame->setEnabled(enabled);
    QCOMPARE(frame->GetClearButton()->isVisible(), visible);

    if (visible) {
        // The focus moves on without a press (the Tab key, a program): the button goes.
        window.other->setFocusPolicy(Qt::StrongFocus);
        // Setting the focus from code sends no mouse press, so the button has to react to the
        // focus change itself.
        window.other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(window.other->hasFocus());
        QVERIFY(!frame->GetClearButton()->isVisible());
        frame->SetFocus(true);
        QTRY_VERIFY(frame->GetLineEdit()->hasFocus());
        QVERIFY(frame->GetClearButton()->isVisible());

        QSignalSpy reports(frame, &KiteLineEditFrame::SignalTextChanged);
        frame->GetClearButton()->click();
        QVERIFY(frame->GetText().isEmpty());
        // Clearing through the button is reported like any other change, and once only. The button
        // then hides because the text is empty, although the focus has not been moved.
        QCOMPARE(reports.count(), 1);
        QVERIFY(!frame->GetClearButton()->isVisible());
    }
}

void tst_KiteLineEdit::contextMenuPastesOnce()
{
    QWidget top;
    auto *edit = new KiteLineEdit(&top);
    // With this policy the event is handled by the edit's own context menu code, which is what the
    // test needs.
    edit->setContextMenuPolicy(Qt::DefaultContextMenu);
    top.resize(200, 40);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    QApplication::clipboard()->setText(QStringLiteral("xy"));
    QSignalSpy beforePaste(edit, &KiteLineEdit::SignalBeforePaste);
    bool pastedAfterAnnouncement = false;
    // The edit must still be empty when the signal arrives, which proves that it is sent before
    // the text goes in.
    connect(edit, &KiteLineEdit::SignalBeforePaste, edit,
            [&] { pastedAfterAnnouncement = edit->text().isEmpty(); });

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    // sendEvent() has returned while the menu is still there as a child, so the test depends on
    // the menu being opened without blocking.
    QMenu *menu = edit->findChild<QMenu *>();
    QVERIFY(menu);
    QAction *paste = nullptr;
    // Searched by part of the text, since Qt can append the shortcut to the label. The translated
    // string is used so that the match also holds in another language.
    for (QAction *action : menu->actions())
        if (action->text().contains(QLineEdit::tr("&Paste")))
            paste = action;
    QVERIFY(paste);
    paste->trigger();
    QCOMPARE(beforePaste.count(), 1);
    QVERIFY(pastedAfterAnnouncement);
    // A second paste would have given "xyxy", so this catches a doubled insertion that the signal
    // count might miss.
    QCOMPARE(edit->text(), QStringLiteral("xy"));
    menu->close();
}

void tst_KiteLineEdit::heightFollowsFont()
{
    KiteLineEditFrame frame;
    frame.SetLineEditBaseFont(14, QFont::Normal);
    QCOMPARE(frame.GetLineEdit()->height(), KiteStyleManager::GetLineHeight(14));
    // The frame is one text line plus its top and bottom margins, which are 10 each until they are
    // changed.
    QCOMPARE(frame.height(), 10 + KiteStyleManager::GetLineHeight(14) + 10);
    // The order is left, top, right, bottom, so only the 4 and the 6 enter the height.
    frame.SetLayoutContentsMargins(0, 4, 0, 6);
    QCOMPARE(frame.height(), 4 + KiteStyleManager::GetLineHeight(14) + 6);
    QCOMPARE(frame.GetLineEdit()->font().pixelSize(), 14);
}

namespace {
// Counts the key releases that get as far as the parent. Qt passes a key event up only when the
// child leaves it ignored.
class ReleaseCounter : public QWidget
{
public:
    int releases = 0;

protected:
    void keyReleaseEvent(QKeyEvent *) override { ++releases; }
};
} // namespace

void tst_KiteLineEdit::keyReleaseReachesParent()
{
    // Declared first and made the parent, so it also deletes the edit when the test ends.
    ReleaseCounter parent;
    auto *edit = new KiteLineEdit(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::keyRelease(edit, Qt::Key_A);
    // Exactly one: the edit must neither keep the release to itself nor forward a copy in addition
    // to Qt's own propagation.
    QCOMPARE(parent.releases, 1);
}

QTEST_MAIN(tst_KiteLineEdit)
#include "tst_kitelineedit.moc"

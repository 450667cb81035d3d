// The home page's text tabs: which tab shows and which is chosen as lists arrive, the rows and
// what their clicks report and open, the tab clicks, and the font the panel takes for the
// language.
#include "CommonWidget/switchwidget.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStackedWidget.h"
#include "KiteStyleManager.h"

#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "UrlRecorder.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteStackedWidget;
using kite_components::KiteStyleManager;

namespace {

using Params = QHash<QString, QVariant>;

// The index is shared: 0 is activities, 1 notices and 2 messages in kTabs, in kPages, in fill()
// and in the stack's current index. A change of order has to be made in all of them together.
const char *const kTabs[] = {"NxSDKSwitchTextWidget_m_activitiesBtn", "NxSDKSwitchTextWidget_m_noticeBtn",
                             "NxSDKSwitchTextWidget_m_msgBtn"};
// These widgets hold the row layouts. They are not the stack's direct pages: the stack's widget at
// 0 is a scroll area, as scrollBarLeavesDatesFree() relies on.
const char *const kPages[] = {"m_activitiesWidget", "m_noticesWidget", "m_msgWidget"};

// The title is filled with a text no test expects, so a row that showed the title in place of the
// content would fail the text checks.
DisplayTextInfo entry(const QString &content, const QString &link, const QString &date = QStringLiteral("12/17"))
{
    DisplayTextInfo info;
    info.title = QStringLiteral("unused title");
    info.content = content;
    info.link = link;
    info.date = date;
    return info;
}

KiteIconTextButton *tab(NxSDKSwitchTextWidget &panel, int index)
{
    return panel.findChild<KiteIconTextButton *>(QLatin1String(kTabs[index]));
}

QWidget *page(NxSDKSwitchTextWidget &panel, int index)
{
    return panel.findChild<QWidget *>(QLatin1String(kPages[index]));
}

KiteStackedWidget *stack(NxSDKSwitchTextWidget &panel)
{
    return panel.findChild<KiteStackedWidget *>(QStringLiteral("NxSDKSwitchTextWidget_m_stackWidget"));
}

// The row buttons of a page that are not on their way out.
QList<KiteIconTextButton *> rows(QWidget *listPage)
{
    // Goes through the layout and not through findChildren(), because clearing takes rows out of
    // the layout at once while their widgets live on until deferred deletion. A page without a
    // layout gives an empty list.
    QList<KiteIconTextButton *> buttons;
    QLayout *layout = listPage->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        // A row is a nested layout with its button at position 0. The stretch that ends a list is
        // a spacer, has no layout, and is skipped here.
        QLayout *row = layout->itemAt(i)->layout();
        if (!row)
            continue;
        if (auto *button = qobject_cast<KiteIconTextButton *>(row->itemAt(0)->widget()))
            buttons << button;
    }
    return buttons;
}

KiteLabel *dateOf(KiteIconTextButton *row)
{
    // Widgets in nested layouts are children of the widget that owns the outer layout, so the
    // button's parent is the page. The line whose first item is this button is then searched for,
    // and its third item is the date. The result is null if no line matches or that item is no
    // KiteLabel.
    QLayout *layout = row->parentWidget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayout *line = layout->itemAt(i)->layout();
        if (line && line->itemAt(0)->widget() == row)
            return qobject_cast<KiteLabel *>(line->itemAt(2)->widget());
    }
    return nullptr;
}

void fill(NxSDKSwitchTextWidget &panel, int index, const QList<DisplayTextInfo> &infos)
{
    // An index other than 0 or 1 goes to the messages list.
    switch (index) {
    case 0: panel.addActivitiesTextInfo(infos); break;
    case 1: panel.addNoticesTextInfo(infos); break;
    default: panel.addMsgTextInfo(infos); break;
    }
}

// The panel in a window of its own, on screen.
struct ShownPanel
{
    ShownPanel()
    {
        window.resize(480, 200);
        // The window owns the panel as its parent and deletes it. The panel is created before
        // show() because a child added to a window already shown would stay hidden until shown
        // itself.
        panel = new NxSDKSwitchTextWidget(&window);
        window.show();
    }
    QWidget window;
    NxSDKSwitchTextWidget *panel = nullptr;
};

} // namespace

class TestSwitchText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyListHidesItsTab();
    void onScreenChoosesFirstShownTab();
    void offScreenChoosesNothing();
    void emptyLinkGivesDisabledRow();
    void rowClick_data();
    void rowClick();
    void tabClick_data();
    void tabClick();
    void fontForLanguage_data();
    void fontForLanguage();
    void secondAddAppendsAfterStretch();
    void clearingEmptiesPagesAndHidesTabs();
    void scrollBarLeavesDatesFree_data();
    void scrollBarLeavesDatesFree();
};

void TestSwitchText::initTestCase()
{
    // The font test sets this same language again when it ends, so the tests run in en_US whatever
    // their order.
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestSwitchText::emptyListHidesItsTab()
{
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    // Clearing hides all three tabs, so a visible tab afterwards is one that a list has brought
    // back. Here activities gets two entries and shows, notices gets an empty list and stays
    // hidden, and messages gets no list at all.
    panel.clearAllTextInfo();
    panel.addActivitiesTextInfo({entry("first", "https://a.example.test/1"), entry("second", "https://a.example.test/2")});
    panel.addNoticesTextInfo({});
    QVERIFY(!tab(panel, 0)->isHidden());
    QVERIFY(tab(panel, 1)->isHidden());
    QVERIFY(tab(panel, 2)->isHidden());
    const QList<KiteIconTextButton *> activityRows = rows(page(panel, 0));
    QCOMPARE(activityRows.size(), 2);
    QCOMPARE(activityRows.at(0)->GetText(), QStringLiteral("first"));
    QCOMPARE(activityRows.at(1)->GetText(), QStringLiteral("second"));
    QVERIFY(rows(page(panel, 1)).isEmpty());
    QVERIFY(tab(panel, 0)->isChecked());
    QCOMPARE(stack(panel)->currentIndex(), 0);
}

void TestSwitchText::onScreenChoosesFirstShownTab()
{
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    // The choice of a tab depends on the panel being on screen, so the lists must not arrive
    // before the window is exposed. offScreenChoosesNothing() feeds the same lists without a
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    RecordingEventSink events;
    panel.clearAllTextInfo();
    panel.addNoticesTextInfo({entry("notice", "https://n.example.test")});
    // Notices, the first tab with entries, has been chosen by now; the messages list that follows
    // must not take the choice away.
    panel.addMsgTextInfo({entry("message", "https://m.example.test")});
    QVERIFY(tab(panel, 1)->isChecked());
    QVERIFY(!tab(panel, 0)->isChecked());
    QCOMPARE(stack(panel)->currentIndex(), 1);
    // Choosing a tab by itself reports nothing.
    QVERIFY(events.events().isEmpty());
}

void TestSwitchText::offScreenChoosesNothing()
{
    // Built without a parent and never shown. The lists still fill and tab 1 is still unhidden,
    // but the choice stays at tab 0.
    NxSDKSwitchTextWidget panel;
    panel.clearAllTextInfo();
    panel.addNoticesTextInfo({entry("notice", "https://n.example.test")});
    panel.addMsgTextInfo({entry("message", "https://m.example.test")});
    QVERIFY(tab(panel, 0)->isChecked());
    QVERIFY(!tab(panel, 1)->isChecked());
    QCOMPARE(stack(panel)->currentIndex(), 0);
    // isHidden() tells whether the tab itself was hidden, so it works off screen, where
    // isVisible() would be false for any tab.
    QVERIFY(!tab(panel, 1)->isHidden());
}

void TestSwitchText::emptyLinkGivesDisabledRow()
{
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    RecordingEventSink events;
    UrlRecorder opened;
    MessageLog log;
    panel.addActivitiesTextInfo({entry("no link here", QString(), QStringLiteral("01/02"))});
    // The layout shows its new rows on the next turn.
    QCoreApplication::processEvents();
    const QList<KiteIconTextButton *> activityRows = rows(page(panel, 0));
    QCOMPARE(activityRows.size(), 1);
    KiteIconTextButton *row = activityRows.first();
    // Without a link the row is disabled but still shown, with its text and date as usual.
    QVERIFY(!row->isEnabled());
    QVERIFY(!row->isHidden());
    QCOMPARE(row->GetText(), QStringLiteral("no link here"));
    KiteLabel *date = dateOf(row);
    QVERIFY(date);
    QCOMPARE(date->text(), QStringLiteral("01/02"));
    // Goes through the disabled button and must have no effect.
    row->click();
    QVERIFY(events.events().isEmpty());
    // Were the click to reach the handler, it would only log.
    emit row->clicked();
    QVERIFY(events.events().isEmpty());
    QVERIFY(opened.urls().isEmpty());
    // One message in all: the click() on the disabled row logged nothing, and the signal emitted
    // by hand logged once.
    QCOMPARE(log.messagesWith(QStringLiteral("[NxSDKSwitchTextWidget] linkUrl is empty")).size(), 1);
}

void TestSwitchText::rowClick_data()
{
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    // The type is what the report carries as sub_category; for the messages tab it is "info", not
    // a word from the tab's name. The http and https rows expect the link to open, the file and
    // custom scheme rows expect it to be refused.
    QTest::newRow("activity, https") << 0 << "activity" << "https://a.example.test/event?id=1" << true;
    QTest::newRow("notice, http") << 1 << "notice" << "http://n.example.test/notice" << true;
    QTest::newRow("info, https") << 2 << "info" << "https://m.example.test/info" << true;
    QTest::newRow("activity, file") << 0 << "activity" << "file:///etc/passwd" << false;
    QTest::newRow("notice, custom scheme") << 1 << "notice" << "vnd.custom:run" << false;
}

void TestSwitchText::rowClick()
{
    QFETCH(int, tabIndex);
    QFETCH(QString, type);
    QFETCH(QString, link);
    QFETCH(bool, opens);
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    RecordingEventSink events;
    UrlRecorder opened;
    // The panel is new and holds no rows yet, so the list needs no clearing first and gives
    // exactly one row.
    fill(panel, tabIndex, {entry("the entry", link)});
    const QList<KiteIconTextButton *> entryRows = rows(page(panel, tabIndex));
    QCOMPARE(entryRows.size(), 1);
    QVERIFY(entryRows.first()->isEnabled());
    entryRows.first()->click();
    // The count is checked before the scheme matters: a click on a refused link is reported just
    // like one that opens.
    QCOMPARE(events.events().size(), 1);
    QCOMPARE(events.last().name, QStringLiteral("home"));
    const Params expected{{QStringLiteral("category"), QStringLiteral("home_click")},
                          {QStringLiteral("sub_category"), type},
                          {QStringLiteral("url"), link}};
    // Compares the whole hash, so an extra parameter fails as well as a missing or wrong one.
    QCOMPARE(events.last().params, expected);
    if (opens)
        QCOMPARE(opened.urls(), QList<QUrl>{QUrl(link, QUrl::TolerantMode)});
    else
        QVERIFY(opened.urls().isEmpty());
}

void TestSwitchText::tabClick_data()
{
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<QString>("category");
    QTest::newRow("activities") << 0 << "activity";
    QTest::newRow("notices") << 1 << "notice";
    QTest::newRow("messages") << 2 << "info";
}

void TestSwitchText::tabClick()
{
    QFETCH(int, tabIndex);
    QFETCH(QString, category);
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    RecordingEventSink events;
    // Away from the tab first, so that its click has something to change.
    stack(panel)->setCurrentIndex((tabIndex + 1) % 3);
    // The fields are used the other way round from a row click: here category holds the type and
    // sub_category is fixed to "explore".
    const Params expected{{QStringLiteral("category"), category},
                          {QStringLiteral("sub_category"), QStringLiteral("explore")}};
    // The second click lands on the tab that is already chosen. It must leave the tab checked
    // instead of toggling it off, and it is reported again, so the event count equals the number
    // of clicks. Moving the stack beforehand adds no event, or the first count would be 2.
    for (int click = 1; click <= 2; ++click) {
        tab(panel, tabIndex)->click();
        QCOMPARE(stack(panel)->currentIndex(), tabIndex);
        QVERIFY(tab(panel, tabIndex)->isChecked());
        QCOMPARE(events.events().size(), click);
        QCOMPARE(events.last().name, QStringLiteral("home"));
        QCOMPARE(events.last().params, expected);
    }
}

void TestSwitchText::fontForLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("registeredAs"); // the key's entry; empty: no family registered
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("family");
    QTest::newRow("registered family") << "de_DE" << "de_DE" << "Test Sans" << "Test Sans";
    // With no family registered, en_US falls back to Roboto and the other languages tried here to
    // Source Han Sans CN.
    QTest::newRow("en_US without family") << "en_US" << "en_US" << "" << "Roboto";
    QTest::newRow("other without family") << "ru_RU" << "ru_RU" << "" << "Source Han Sans CN";
    // An empty language is treated as zh_CN: the family registered for that language is used, and
    // the next row shows the same fallback when there is none.
    QTest::newRow("empty language, family of zh_CN") << "" << "zh_CN" << "Test CJK" << "Test CJK";
    QTest::newRow("empty language, zh_CN without family") << "" << "zh_CN" << "" << "Source Han Sans CN";
}

void TestSwitchText::fontForLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, registeredAs);
    QFETCH(QString, registered);
    QFETCH(QString, family);
    KiteStyleManager *style = KiteStyleManager::Instance();
    // The entry's key is the language followed by the weight, for example "de_DE_w_normal";
    // fontFamilyForLang() with QFont::Normal reads that entry.
    const QString key = registeredAs + QStringLiteral("_w_normal");
    const QString before = style->fontFamilyForLang(registeredAs, QFont::Normal);
    // The style manager is shared by the whole process. The guard puts the family and the language
    // back even when QCOMPARE leaves the function early, and it holds copies of the key and the
    // old family.
    const auto restore = qScopeGuard([style, key, before] {
        style->appendFonts(key, before);
        style->SetCurrentLang(QStringLiteral("en_US"));
    });
    // Registered before the panel is built and before the language is set, so the family is in
    // place whenever the panel reads it. In the en_US row the language is already current at
    // construction.
    style->appendFonts(key, registered);
    NxSDKSwitchTextWidget panel;
    style->SetCurrentLang(language);
    // The whole style sheet is compared, so a change to its text in the panel needs the same
    // change here.
    QCOMPARE(panel.styleSheet(), QStringLiteral("QWidget{font-family:'%1';background:transparent;}").arg(family));
}

void TestSwitchText::secondAddAppendsAfterStretch()
{
    NxSDKSwitchTextWidget panel;
    panel.addMsgTextInfo({entry("one", "https://m.example.test/1"), entry("two", "https://m.example.test/2")});
    panel.addMsgTextInfo({entry("three", "https://m.example.test/3")});
    QLayout *layout = page(panel, 2)->layout();
    // Turns each layout item into a word so that a failure shows the order. The first call gives
    // row, row, stretch; the second adds row, stretch behind them and leaves the earlier stretch
    // in the middle.
    QStringList shape;
    for (int i = 0; i < layout->count(); ++i)
        shape << (layout->itemAt(i)->layout() ? QStringLiteral("row") : layout->itemAt(i)->spacerItem() ? QStringLiteral("stretch") : QStringLiteral("other"));
    QCOMPARE(shape, QStringList({"row", "row", "stretch", "row", "stretch"}));
}

void TestSwitchText::clearingEmptiesPagesAndHidesTabs()
{
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    for (int index = 0; index < 3; ++index)
        fill(panel, index, {entry("entry", "https://x.example.test")});
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching a dead button.
    QPointer<KiteIconTextButton> oldRow = rows(page(panel, 0)).first();
    const QString label = tab(panel, 0)->GetText();
    panel.clearAllTextInfo();
    for (int index = 0; index < 3; ++index) {
        // The layout must be empty as soon as clearAllTextInfo() returns, before any event is
        // handled; the widgets themselves may go later.
        QCOMPARE(page(panel, index)->layout()->count(), 0);
        QVERIFY(tab(panel, index)->isHidden());
    }
    // Deferred deletions are normally left to the event loop, and the test function does not
    // return to it here, so they are delivered by hand. The null receiver means the events of all
    // objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(oldRow.isNull());
    // Covers the date labels too, which the pointer to one old button says nothing about.
    QVERIFY(page(panel, 0)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty());
    // Clearing hides the tab but must keep its caption, since the tab comes back with the next
    // list.
    QCOMPARE(tab(panel, 0)->GetText(), label);
}

void TestSwitchText::scrollBarLeavesDatesFree_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("short titles") << QStringLiteral("notice %1");
    // As long as a row's text gets in a long-text language: the text gives way, not the date.
    QTest::newRow("titles as wide as a row") << QStringLiteral("Зимний фестиваль: двойные награды всю неделю %1");
}

// A list longer than its page shows the scroll bar beside the dates, never over them.
void TestSwitchText::scrollBarLeavesDatesFree()
{
    QFETCH(QString, title);
    ShownPanel shown;
    NxSDKSwitchTextWidget &panel = *shown.panel;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    panel.clearAllTextInfo();
    QList<DisplayTextInfo> infos;
    // Six entries, numbered 0 to 5, are meant to be more than the page can show at once, so that a
    // vertical bar is needed.
    for (int i = 0; i < 6; ++i)
        infos << entry(title.arg(i), "https://n.example.test", QStringLiteral("2026/12/18"));
    panel.addActivitiesTextInfo(infos);
    // Lets the layout place the new rows before positions are measured.
    QCoreApplication::processEvents();
    KiteLabel *date = dateOf(rows(page(panel, 0)).first());
    QVERIFY(date);
    auto *area = qobject_cast<QScrollArea *>(stack(panel)->widget(0));
    QVERIFY(area);
    // The area has a horizontal bar as well as a vertical one, and both objects exist while
    // hidden, hence the test for visibility and direction. Null means that no vertical bar is
    // showing yet.
    const auto shownBar = [area]() -> QScrollBar * {
        for (auto *candidate : area->findChildren<QScrollBar *>()) {
            if (candidate->isVisible() && candidate->orientation() == Qt::Vertical)
                return candidate;
        }
        return nullptr;
    };
    // The bar may appear some event loop turns after the rows, so this keeps trying until it shows
    // or the time runs out.
    QTRY_VERIFY2(shownBar(), "the list shows no vertical bar");
    QScrollBar *bar = shownBar();
    // The date and the bar have different parents, so both are mapped into the scroll area's
    // coordinates before they are compared.
    const QRect dateRect(date->mapTo(area, QPoint(0, 0)), date->size());
    const QRect barRect(bar->mapTo(area, QPoint(0, 0)), bar->size());
    // QRect::right() is the last column inside the rectangle: a date starting at 100 and 50 wide
    // ends at 149. A bar starting at 150 passes, one starting at 149 overlaps by a column and
    // fails.
    QVERIFY2(dateRect.right() < barRect.left(),
             qPrintable(QStringLiteral("date ends at %1, bar starts at %2").arg(dateRect.right()).arg(barRect.left())));
}

QTEST_MAIN(TestSwitchText)
#include "tst_switchtext.moc"

/*
 * Checks a menu through its generated style sheet, the widgets behind its custom items and its
 * size, place and mask on screen. Setters store a value, and those with a final bool rebuild the
 * sheet and restyle existing custom items only when it is true, so many tests pass false until the
 * last call. Custom items are reached by object name inside the action's default widget. Their
 * texts are keys into a small translation table that initTestCase writes and loads before the
 * other tests. The language is shared state, so a test that switches it ends by going back to
 * English.
 */
#include "KiteBorderFrame.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteMenu.h"
#include "KiteStyleManager.h"
#include "TestEnvironment.h"
#include "TrayMenuStyle.h"

#include "translation/TranslationManager.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include <functional>

using namespace kite_components;

namespace {

// The two keys are the texts that tests hand to AddCustomItem; what the label shows is the entry
// for the current language, for example "quit process" as "Quit".
const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<translations version="test">
  <context name="Global">
    <translation key="show main window"><en_US>Show Window</en_US><zh_CN>显示主窗口</zh_CN></translation>
    <translation key="quit process"><en_US>Quit</en_US><zh_CN>退出</zh_CN></translation>
  </context>
</translations>
)";

using MenuSetup = std::function<void(KiteMenu &)>;

// This rule opens the expected sheets below and the separator rule closes them, also when no look
// has been set.
const QString kMenuRule = QStringLiteral("QMenu{background-color:transparent;border:none;}");
const QString kSeparatorRule =
    QStringLiteral("QMenu::separator{height:0px;background:transparent;margin:0px;border:none;}");

// The quoted family the sheet should name for a weight. It depends on the current language, which
// is already set when styleSheet_data calls it, because Qt Test runs initTestCase before the data
// functions.
QString family(QFont::Weight weight)
{
    return QLatin1Char('"') + KiteStyleManager::Instance()->fontFromLang(weight) + QLatin1Char('"');
}

// Works for custom items only, since an action without a default widget would be dereferenced as
// null. Returns null when no frame of that name is inside.
KiteFrame *itemFrame(QWidgetAction *action)
{
    return action->defaultWidget()->findChild<KiteFrame *>(QStringLiteral("kite_menu_item_widget"));
}

KiteLabel *itemLabel(QWidgetAction *action)
{
    return action->defaultWidget()->findChild<KiteLabel *>(QStringLiteral("kite_menu_item_label"));
}

// Delivers the event directly, so the caller can check the result on the next line. Enter needs
// its own class because receivers of that type expect a QEnterEvent with positions; a bare QEvent
// would be cast to something it is not.
void send(QWidget *target, QEvent::Type type)
{
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(target, &enter);
        return;
    }
    QEvent event(type);
    QApplication::sendEvent(target, &event);
}

// The look the tray menu is given.
void trayStyle(KiteMenu &menu)
{
    trayMenuStyle(menu, QStringLiteral("#14FFFFFF"));
    // The shared tray look has no separate argument for the pressed state, so its colours are
    // added here, the same as for hovering. Passing true rebuilds the sheet with them.
    menu.SetItemBackgroundColorParams(KiteMenu::Pressed, QStringLiteral("#14FFFFFF"), true);
    menu.SetItemTextColorParams(KiteMenu::Pressed, QStringLiteral("#FED171"), true);
}

} // namespace

// Lets a std::function be stored in a test data column. The macro has to stand outside any
// namespace, which is why it comes after the unnamed one.
Q_DECLARE_METATYPE(MenuSetup)

class tst_KiteMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noStyleSheetUntilRebuild();
    void styleSheet_data();
    void styleSheet();
    void customItemTree();
    void rebuildRestylesCustomItems();
    void itemStatesFollowEvents();
    void pointerAndClickOnCustomItem();
    void itemText_data();
    void itemText();
    void setTextSurvivesLanguageChange();
    void textAlignment();
    void autoWidth_data();
    void autoWidth();
    void popupPlacement_data();
    void popupPlacement();
    void roundedMask_data();
    void roundedMask();

private:
    // One environment serves the whole run and supplies the path of the translation table.
    TestEnvironment m_env;
};

// If the table cannot be written, the QVERIFY fails here and Qt Test skips the remaining tests
// instead of letting them fail on missing texts.
void tst_KiteMenu::initTestCase()
{
    const QString table = m_env.path(QStringLiteral("table.xml"));
    QVERIFY(TestEnvironment::writeFile(table, QByteArray(kTable)));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    TranslationManager::instance()->updateTranslationData(QStringLiteral("t1"), table, false);
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteMenu::noStyleSheetUntilRebuild()
{
    KiteMenu menu(QStringLiteral("title"));
    QCOMPARE(menu.title(), QStringLiteral("title"));
    // With false the colour is only remembered, so the sheet stays empty. The later font size call
    // passes true, and the sheet it builds must contain the earlier colour too.
    menu.SetItemBackgroundColorParams(QStringLiteral("#151515"), false);
    QVERIFY(menu.styleSheet().isEmpty());
    menu.SetItemFontSize(14, true);
    QVERIFY(menu.styleSheet().contains(QStringLiteral("background-color:#151515;")));
}

// The sheets are compared as whole strings, so the order of rules and properties counts. Values
// never set, or equal to 0, must leave no property behind.
void tst_KiteMenu::styleSheet_data()
{
    QTest::addColumn<MenuSetup>("setup");
    QTest::addColumn<QString>("expected");
    const QString normal = family(QFont::Normal);

    // Spacing 0 changes nothing; the call is there for its true, without which there would be no
    // sheet to compare.
    QTest::newRow("defaults")
        << MenuSetup([](KiteMenu &m) { m.SetItemSpacing(0, true); })
        << kMenuRule + "QMenu::item{font-family:" + normal + ";}" + kSeparatorRule;
    QTest::newRow("tray")
        << MenuSetup(trayStyle)
        << kMenuRule + "QMenu::item{font-family:" + normal
               + ";background-color:#151515;color:#FFFFFF;border-top-left-radius:4px;"
                 "border-top-right-radius:4px;border-bottom-right-radius:4px;"
                 "border-bottom-left-radius:4px;margin:6px 8px 6px 8px;font-size:14px;"
                 "font-weight:400;}"
                 "QMenu::item:selected,QMenu::item:hover{background-color:#14FFFFFF;color:#FED171;}"
                 "QMenu::item:pressed{background-color:#14FFFFFF;color:#FED171;}"
               + kSeparatorRule;
    // The border of a state needs both a width and that state's colour.
    QTest::newRow("account")
        << MenuSetup([](KiteMenu &m) {
               // The pressed state gets a background here but no text or border colour of its own,
               // so its rule holds the background alone instead of repeating the values of another
               // state.
               for (auto s : {KiteMenu::Normal, KiteMenu::Hover, KiteMenu::Pressed})
                   m.SetItemBackgroundColorParams(s, QStringLiteral("#1AFFFFFF"), false);
               m.SetItemTextColorParams(QStringLiteral("#FFFFFF"), false);
               m.SetItemTextColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), false);
               m.SetItemBorderColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), false);
               m.SetItemBorderWidth(1, false);
               // Half the spacing goes above and half below, on top of the item margin: 8 / 2 + 4
               // = 8 for top and bottom, while left and right stay 4.
               m.SetItemSpacing(8, false);
               m.SetItemMargins(QMargins(4, 4, 4, 4), false);
               m.SetItemFixedHeight(28, false);
               m.SetItemFontWeight(500, true);
           })
        << kMenuRule + "QMenu::item{font-family:" + family(QFont::Medium)
               + ";background-color:#1AFFFFFF;color:#FFFFFF;margin:8px 4px 8px 4px;"
                 "min-height:28px;max-height:28px;font-weight:500;}"
                 "QMenu::item:selected,QMenu::item:hover{background-color:#1AFFFFFF;"
                 "color:#FED171;border:1px solid #FED171;}"
                 "QMenu::item:pressed{background-color:#1AFFFFFF;}"
               + kSeparatorRule;
    // Integer halving of the spacing; a weight that is not one of the nine reaches only the
    // sheet and leaves the family of the last standard weight.
    QTest::newRow("odd spacing, weight 450")
        << MenuSetup([](KiteMenu &m) {
               // The order matters: 700 selects the bold family, and 450 then changes only the
               // number in the sheet.
               m.SetItemFontWeight(700, false);
               // 9 / 2 is 4 in integers, so both sides get 4 and one pixel is dropped.
               m.SetItemSpacing(9, false);
               m.SetItemFontWeight(450, true);
           })
        << kMenuRule + "QMenu::item{font-family:" + family(QFont::Bold)
               + ";margin:4px 0px 4px 0px;font-weight:450;}" + kSeparatorRule;
    QTest::newRow("disabled only, one corner")
        << MenuSetup([](KiteMenu &m) {
               m.SetItemTextColorParams(KiteMenu::Disabled, QStringLiteral("#656565"), false);
               // The corners run clockwise from the top left, so the third value is the bottom
               // right. A lone corner yields one property, and states without any value get no
               // rule.
               m.SetItemBorderRadius(BorderRadiusParams{0, 0, 6, 0}, true);
           })
        << kMenuRule + "QMenu::item{font-family:" + normal
               + ";border-bottom-right-radius:6px;}QMenu::item:disabled{color:#656565;}"
               + kSeparatorRule;
    QTest::newRow("negatives are 0")
        << MenuSetup([](KiteMenu &m) {
               // A border colour is given on purpose: with the width held at 0 it must still
               // produce no border.
               m.SetItemBorderColorParams(QStringLiteral("#FFFFFF"), false);
               m.SetItemBorderWidth(-2, false);
               m.SetItemMinHeight(-5, false);
               m.SetItemFontSize(-1, false);
               m.SetItemFontWeight(-400, true);
           })
        << kMenuRule + "QMenu::item{font-family:" + normal + ";}" + kSeparatorRule;
}

void tst_KiteMenu::styleSheet()
{
    // The setup functions all end with a call that passes true, so the sheet is complete when it
    // is compared with the column named "expected".
    QFETCH(MenuSetup, setup);
    KiteMenu menu;
    setup(menu);
    QTEST(menu.styleSheet(), "expected");
}

void tst_KiteMenu::customItemTree()
{
    KiteMenu menu;
    // The setters pass false throughout, which shows that new items pick up the stored look by
    // themselves, without a rebuild.
    menu.SetItemSpacing(9, false);
    menu.SetItemMargins(QMargins(8, 3, 8, 5), false);
    menu.SetItemFixedHeight(28, false);
    menu.SetItemFontSize(14, false);
    menu.SetItemFontWeight(500, false);
    QAction *plain = menu.addAction(QStringLiteral("plain"));
    QWidgetAction *quit =
        menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("quitAction"));
    QWidgetAction *show =
        menu.InsertCustomItem(plain, QStringLiteral("show main window"), QString());
    // AddCustomItem appends and InsertCustomItem puts its item before the given action, so the
    // item made last comes first.
    QCOMPARE(menu.actions(), (QList<QAction *>{show, plain, quit}));
    QCOMPARE(quit->objectName(), QStringLiteral("quitAction"));
    QVERIFY(show->objectName().isEmpty());
    // The menu is the parent, so the item is deleted along with it.
    QCOMPARE(quit->parent(), &menu);

    QWidget *wrapper = quit->defaultWidget();
    QCOMPARE(wrapper->objectName(), QStringLiteral("kite_menu_item_wrapper"));
    // The spacing sits on the outer wrapper, 9 / 2 = 4 above and below, and the item margins on
    // the frame inside it. The gap between items therefore lies outside the coloured frame.
    QCOMPARE(wrapper->layout()->contentsMargins(), QMargins(0, 4, 0, 4));
    QCOMPARE(wrapper->layout()->spacing(), 0);
    KiteFrame *frame = itemFrame(quit);
    QVERIFY(frame);
    // Without this attribute Qt sends the frame no hover events.
    QVERIFY(frame->testAttribute(Qt::WA_Hover));
    QCOMPARE(frame->layout()->contentsMargins(), QMargins(8, 3, 8, 5));
    // A fixed height is stored as an equal minimum and maximum.
    QCOMPARE(frame->minimumHeight(), 28);
    QCOMPARE(frame->maximumHeight(), 28);
    KiteLabel *label = itemLabel(quit);
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Quit")); // translated
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(label->GetFont().pixelSize(), 14);
    QCOMPARE(label->GetFont().weight(), QFont::Medium);
    QVERIFY(menu.styleSheet().isEmpty()); // making items builds no sheet
}

void tst_KiteMenu::rebuildRestylesCustomItems()
{
    KiteMenu menu;
    QWidgetAction *item = menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("q"));
    QWidgetAction *off =
        menu.AddCustomItem(QStringLiteral("show main window"), QStringLiteral("o"));
    // Disabled before any colour is set, so the rebuild has to choose the look from the state of
    // the action.
    off->setEnabled(false);
    menu.SetItemBackgroundColorParams(QStringLiteral("#151515"), false);
    menu.SetItemBackgroundColorParams(KiteMenu::Disabled, QStringLiteral("#333333"), false);
    menu.SetItemBorderColorParams(QStringLiteral("#656565"), false);
    menu.SetItemBorderWidth(2, false);
    menu.SetItemSpacing(6, false);
    menu.SetItemMargins(QMargins(1, 2, 3, 4), false);
    menu.SetItemMinHeight(30, false);
    // The one call that passes true. It must apply everything stored above to items that were made
    // before the look was known.
    menu.SetItemFontSize(16, true);
    QCOMPARE(item->defaultWidget()->layout()->contentsMargins(), QMargins(0, 3, 0, 3));
    KiteFrame *frame = itemFrame(item);
    QCOMPARE(frame->layout()->contentsMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(frame->minimumHeight(), 30);
    QCOMPARE(frame->GetBackgroundColorParams(), QStringLiteral("#151515"));
    // The border frame is checked before the lines below use it. It is expected here because both
    // a width and a normal border colour are set.
    QVERIFY(frame->GetBorderFrame());
    QCOMPARE(frame->GetBorderFrame()->GetBorderWidth(), 2);
    QCOMPARE(frame->GetBorderFrame()->GetBorderColorParams(), QStringLiteral("#656565"));
    QCOMPARE(itemLabel(item)->GetFont().pixelSize(), 16);
    QCOMPARE(itemFrame(off)->GetBackgroundColorParams(), QStringLiteral("#333333"));
    delete item; // an item deleted elsewhere is skipped
    // The menu must neither touch the deleted item nor stop at it: the other one still gets the
    // new size.
    menu.SetItemFontSize(12, true);
    QCOMPARE(itemLabel(off)->GetFont().pixelSize(), 12);
}

void tst_KiteMenu::itemStatesFollowEvents()
{
    KiteMenu menu;
    // The colours are indexed by state, which relies on the four states being numbered 0 to 3 in
    // the order Normal, Hover, Pressed, Disabled.
    const QStringList colours{"#000001", "#000002", "#000003", "#000004"};
    for (int s = KiteMenu::Normal; s <= KiteMenu::Disabled; ++s)
        menu.SetItemBackgroundColorParams(KiteMenu::ItemState(s), colours.at(s), false);
    QWidgetAction *item = menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("q"));
    KiteFrame *frame = itemFrame(item);
    QCOMPARE(frame->GetBackgroundColorParams(), colours.at(KiteMenu::Normal));
    // The steps build on each other, so their order matters. A release leads back to Hover after
    // an Enter, but to Normal once a Leave has come in between; the item must therefore remember
    // whether the pointer is over it, even while pressed.
    const struct { QEvent::Type type; KiteMenu::ItemState state; } steps[] = {
        {QEvent::Enter, KiteMenu::Hover},
        {QEvent::MouseButtonPress, KiteMenu::Pressed},
        {QEvent::MouseButtonRelease, KiteMenu::Hover}, // the pointer is still over it
        {QEvent::Leave, KiteMenu::Normal},
        {QEvent::MouseButtonPress, KiteMenu::Pressed},
        {QEvent::MouseButtonRelease, KiteMenu::Normal}, // released elsewhere
    };
    for (const auto &step : steps) {
        if (step.type == QEvent::MouseButtonPress || step.type == QEvent::MouseButtonRelease) {
            // The button that caused the event is the left one both times, but the set of buttons
            // held down is already empty on release, as Qt reports it for a real mouse.
            QMouseEvent mouse(step.type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                              step.type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(frame, &mouse);
        } else {
            send(frame, step.type);
        }
        // The message names the event type, because a failure inside the loop would not tell which
        // step it was.
        QVERIFY2(frame->GetBackgroundColorParams() == colours.at(step.state),
                 qPrintable(QStringLiteral("after event %1").arg(step.type)));
    }
    item->setEnabled(false);
    QCOMPARE(frame->GetBackgroundColorParams(), colours.at(KiteMenu::Disabled));
    send(frame, QEvent::Enter); // a disabled item ignores the pointer
    QCOMPARE(frame->GetBackgroundColorParams(), colours.at(KiteMenu::Disabled));
    // Enabling gives Normal and not Hover: the Enter sent while the item was disabled has not been
    // remembered.
    item->setEnabled(true);
    QCOMPARE(frame->GetBackgroundColorParams(), colours.at(KiteMenu::Normal));
}

void tst_KiteMenu::pointerAndClickOnCustomItem()
{
    KiteMenu menu;
    menu.SetItemBackgroundColorParams(QStringLiteral("#000001"), false);
    menu.SetItemBackgroundColorParams(KiteMenu::Hover, QStringLiteral("#000002"), false);
    menu.SetItemMargins(QMargins(8, 4, 8, 4), true);
    // Two items, so that the spy on the first can prove that a click on the second triggers
    // nothing else.
    QWidgetAction *show =
        menu.AddCustomItem(QStringLiteral("show main window"), QStringLiteral("s"));
    QWidgetAction *quit = menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("q"));
    QSignalSpy showSpy(show, &QAction::triggered);
    QSignalSpy quitSpy(quit, &QAction::triggered);
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    KiteFrame *frame = itemFrame(quit);
    const QPoint centre = frame->rect().center();
    // The pointer is really moved here, and the enter event arrives through the event loop, so the
    // colour is polled for.
    QTest::mouseMove(frame, centre);
    QTRY_COMPARE_WITH_TIMEOUT(frame->GetBackgroundColorParams(), QStringLiteral("#000002"), 10000);
    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, centre);
    QTRY_COMPARE_WITH_TIMEOUT(quitSpy.count(), 1, 10000);
    QCOMPARE(showSpy.count(), 0);
    // A click on a custom item has to close the menu as an ordinary entry does. The count is read
    // again after that, which would reveal a second trigger during closing.
    QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), 10000);
    QCOMPARE(quitSpy.count(), 1); // exactly once
}

void tst_KiteMenu::itemText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("found");
    QTest::newRow("custom item") << "quitAction" << "Quit" << true;
    QTest::newRow("ordinary action") << "plainAction" << "Plain" << true;
    // The menu in the test also holds an action without an object name. An empty name must not
    // match it, so nothing is read or changed.
    QTest::newRow("empty name") << "" << "" << false;
    QTest::newRow("unknown name") << "nothing" << "" << false;
}

void tst_KiteMenu::itemText()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    KiteMenu menu;
    menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("quitAction"));
    menu.addAction(QStringLiteral("Plain"))->setObjectName(QStringLiteral("plainAction"));
    menu.addAction(QStringLiteral("Unnamed"));
    QTEST(menu.GetItemText(name), "before");
    // The new text contains a key of the table and a placeholder. It must come back unchanged,
    // neither translated nor filled in; for a name not found the call returns false and the text
    // read is empty.
    QCOMPARE(menu.SetItemText(name, QStringLiteral("quit process %1")), found);
    QCOMPARE(menu.GetItemText(name), found ? QStringLiteral("quit process %1") : QString());
}

void tst_KiteMenu::setTextSurvivesLanguageChange()
{
    KiteMenu menu;
    QWidgetAction *quit = menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("q"));
    QWidgetAction *show = menu.AddCustomItem(QStringLiteral("show main window"), QStringLiteral("s"));
    // The new text is itself a key of the table, so an item that still translated would show "Show
    // Window" here.
    QVERIFY(menu.SetItemText(QStringLiteral("q"), QStringLiteral("show main window")));
    QCOMPARE(itemLabel(quit)->text(), QStringLiteral("show main window")); // not translated
    // The second item proves that the switch did reach the menu; the first must keep its literal
    // text all the same.
    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    QCOMPARE(itemLabel(show)->text(), QStringLiteral("显示主窗口"));
    QCOMPARE(itemLabel(quit)->text(), QStringLiteral("show main window"));
    // Restores the language for later tests, and checks that the way back does not translate the
    // text either.
    TranslationManager::instance()->setCurrentLanguage(en_US);
    QCOMPARE(menu.GetItemText(QStringLiteral("q")), QStringLiteral("show main window"));
}

void tst_KiteMenu::textAlignment()
{
    KiteMenu menu;
    QWidgetAction *item = menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("q"));
    // Alignment has no rebuild argument: it reaches existing items at once, and the item made next
    // must start with it.
    menu.SetItemTextCentered(false);
    QCOMPARE(itemLabel(item)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QWidgetAction *later = menu.AddCustomItem(QStringLiteral("show main window"), QString());
    QCOMPARE(itemLabel(later)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    menu.SetItemTextCentered(true);
    QCOMPARE(itemLabel(item)->alignment(), Qt::Alignment(Qt::AlignCenter));
}

void tst_KiteMenu::autoWidth_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("useMinimum");
    QTest::newRow("no lower bound") << 0 << false;
    QTest::newRow("negative bound is 0") << -20 << false;
    // 600 is meant to exceed the width the texts need, so the bound decides. In the other two
    // cases the texts do.
    QTest::newRow("bound wins") << 600 << true;
}

void tst_KiteMenu::autoWidth()
{
    QFETCH(int, minimum);
    QFETCH(bool, useMinimum);
    KiteMenu menu;
    menu.SetItemFontSize(14, false);
    menu.SetItemFontWeight(700, false);
    menu.SetItemMargins(QMargins(8, 4, 10, 4), false);
    menu.SetMenuPadding(QMargins(4, 0, 6, 0), false);
    menu.SetBorderWidth(1, false);
    menu.AddCustomItem(QStringLiteral("quit process"), QStringLiteral("q"));
    menu.addAction(QStringLiteral("A much longer ordinary entry"));
    menu.addAction(QString()); // empty texts do not count
    menu.EnableAutoWidth(minimum);
    // The same font the items are given, so that the measured widths agree: bold text is usually
    // wider, and leaving out the weight would spoil the sum.
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    const QFontMetrics metrics(font);
    const int widest = metrics.horizontalAdvance(QStringLiteral("A much longer ordinary entry"));
    // Text, then item margins 8 + 10, a border of 1 on both sides and menu padding 4 + 6: the
    // widest text plus 30.
    const int expected = widest + 8 + 10 + 2 + 4 + 6;
    QCOMPARE(menu.width(), useMinimum ? minimum : expected);
    // Equal limits mean the width is fixed and not just a starting size.
    QCOMPARE(menu.minimumWidth(), menu.maximumWidth());
    if (minimum == 0) {
        const QString longer = QStringLiteral("An item text far longer than every other one");
        // A changed text must update the width by itself, without another EnableAutoWidth call.
        // The custom item is now the widest, so its text plus the same 30 is expected.
        menu.SetItemText(QStringLiteral("q"), longer);
        QCOMPARE(menu.width(), metrics.horizontalAdvance(longer) + 30);
    }
}

void tst_KiteMenu::popupPlacement_data()
{
    QTest::addColumn<bool>("above");
    QTest::addColumn<bool>("matchWidth");
    QTest::newRow("below") << false << false;
    QTest::newRow("below, as wide") << false << true;
    QTest::newRow("above") << true << false;
    QTest::newRow("above, as wide") << true << true;
}

void tst_KiteMenu::popupPlacement()
{
    QFETCH(bool, above);
    QFETCH(bool, matchWidth);
    QWidget anchor;
    anchor.setGeometry(100, 130, 180, 30); // room above and below on a small screen
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    KiteMenu menu;
    trayStyle(menu);
    menu.AddCustomItem(QStringLiteral("show main window"), QString());
    menu.AddCustomItem(QStringLiteral("quit process"), QString());
    if (above)
        menu.PopupAboveWidget(&anchor, 4, matchWidth);
    else
        menu.PopupBelowWidget(&anchor, 4, matchWidth);
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QRect frame = menu.geometry();
    // The anchor is taken in screen coordinates, because the menu is a window of its own and its
    // geometry is given in them.
    const QRect target(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    QCOMPARE(frame.left(), target.left());
    // QRect::bottom() is the last row inside, one less than top plus height, hence the + 1. For an
    // anchor at y 130 with height 30, a menu below starts at 159 + 1 + 4 = 164, and one above ends
    // with row 125, so that 126 = 130 - 4.
    if (above)
        QCOMPARE(frame.bottom() + 1, target.top() - 4);
    else
        QCOMPARE(frame.top(), target.bottom() + 1 + 4);
    if (matchWidth)
        QCOMPARE(frame.width(), 180);
    // Hidden first, so that the last check can tell whether the call without a widget opened the
    // menu.
    menu.hide();
    menu.PopupBelowWidget(nullptr, 4, true); // nothing for no widget
    QVERIFY(!menu.isVisible());
}

void tst_KiteMenu::roundedMask_data()
{
    QTest::addColumn<BorderRadiusParams>("radius");
    QTest::addColumn<bool>("masked");
    QTest::newRow("square") << BorderRadiusParams{} << false;
    QTest::newRow("all 8") << BorderRadiusParams{8, 8, 8, 8} << true;
    QTest::newRow("one corner") << BorderRadiusParams{0, 0, 0, 6} << true;
}

void tst_KiteMenu::roundedMask()
{
    QFETCH(BorderRadiusParams, radius);
    QFETCH(bool, masked);
    KiteMenu menu;
    menu.EnableCustomBackground(true);
    menu.AddCustomItem(QStringLiteral("quit process"), QString());
    menu.SetBorderRadius(8, true); // a mask first, to see it cleared again where due
    menu.SetBorderRadius(radius, true);
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // QWidget::mask() gives an empty region when no mask is set, which is what the square case
    // expects after the earlier radius of 8.
    const QRegion mask = menu.mask();
    QCOMPARE(!mask.isEmpty(), masked);
    // An empty region contains no point, so the checks below make sense only for a masked menu.
    if (!masked)
        return;
    const QRect r = menu.rect();
    QVERIFY(mask.contains(r.center()));
    // A corner pixel is cut off exactly when its own radius is not 0. With {0, 0, 0, 6} the top
    // left stays inside the mask and the bottom left falls outside.
    QCOMPARE(mask.contains(r.topLeft()), radius.top_left_ == 0);
    QCOMPARE(mask.contains(r.bottomLeft()), radius.bottom_left_ == 0);
    // The middle of the top edge lies away from the rounded corners, so it has to stay in the mask
    // for both radii.
    QVERIFY(mask.contains(QPoint(r.center().x(), 0)));
}

QTEST_MAIN(tst_KiteMenu)
#include "tst_kitemenu.moc"

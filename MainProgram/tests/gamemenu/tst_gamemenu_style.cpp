// The game menu's shared look on real widgets of the widget set, offscreen: the window's
// frames, the two dialog buttons and their fixed size, the menu list and the scroll area, the
// busy state of the uninstall window and the label column widths.
#include "Game/View/gamemenu/gamemenustyle.h"
#include "Setting/NxSDKSetting.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteScrollBar.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace kite_components;

namespace {

// Two singletons each hold a current language, so both are switched together. Setting only one
// would leave the process with two different languages.
void setLanguage(const QString &code)
{
    KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

// The colour painted at a point of a shown widget, in device-independent coordinates.
QColor colourAt(QWidget &widget, const QPoint &point)
{
    const QImage image = widget.grab().toImage();
    // grab() returns physical pixels, so the point is scaled by the image's pixel ratio: at ratio
    // 2 the point (8, 16) is read at (16, 32). Without the scaling, a high-density screen would
    // give the colour of a different place.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(point.x() * ratio), int(point.y() * ratio)));
}

// Each channel is compared on its own and alpha is left out. A difference equal to the tolerance
// still matches: 0x15 against 0x12 is 3, which passes with the default.
bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
           && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

bool sameRadius(const BorderRadiusParams &a, const BorderRadiusParams &b)
{
    return a.top_left_ == b.top_left_ && a.top_right_ == b.top_right_ && a.bottom_right_ == b.bottom_right_
           && a.bottom_left_ == b.bottom_left_;
}

// A window laid out as the uninstall confirmation is: the page stack, the spinner on page 1.
std::unique_ptr<KiteWindow> uninstallWindow(bool withStack)
{
    // setUninstallBusyState() receives only the window and busyState() finds the children by
    // object name, so the names given here have to stay as they are.
    auto window = std::make_unique<KiteWindow>(QStringLiteral("uninstall_window"));
    // Closing is switched on from the start, so that busyState() can tell from a click on the
    // title's button whether the busy state switched it off.
    window->SetCloseWhenCloseButtonClicked(true);
    window->SetContentFixedSize(400, 240);
    if (!withStack)
        return window;
    // Every child has a parent below the window, so deleting the window frees them all. The page
    // order matters: the first page added gets index 0 and becomes current, and the busy page gets
    // index 1.
    auto *stack = new QStackedWidget(window->GetWindowContentFrame());
    stack->setObjectName(QStringLiteral("uninstall_content_stack"));
    stack->addWidget(new QWidget(stack));
    auto *busyPage = new QWidget(stack);
    auto *spinner = new KiteLabel(busyPage);
    spinner->setObjectName(QStringLiteral("uninstall_loading_spinner"));
    spinner->SetIconPath(QStringLiteral(":/kite_components/imgs/Close_Normal.png"));
    spinner->SetBaseIconSize(24, 24);
    stack->addWidget(busyPage);
    return window;
}

} // namespace

// QtTest runs the slots in the order they are declared, initTestCase() once and cleanup() after
// each data row. A slot ending in _data supplies the rows of the test with the same name, which
// reads the columns back with QFETCH. The temporary environment is shared by all tests, while each
// test builds its own widgets.
class TestGameMenuStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void nullWidgetsAreLeftAlone();
    void windowStyle_data();
    void windowStyle();
    void buttonLooks_data();
    void buttonLooks();
    void dialogButtonKeepsItsSize();
    void dialogButtonSizeAppliedTwice();
    void menuList();
    void scrollArea();
    void busyState_data();
    void busyState();
    void labelColumnWidth_data();
    void labelColumnWidth();

private:
    // Filled in initTestCase() and kept until the test object is destroyed, so the program folder
    // named in the environment variable stays valid for all tests.
    std::unique_ptr<TestEnvironment> m_env;
    // The settings store reports its loading: into the recorder, not to the event tracker.
    RecordingEventSink m_events;
};

void TestGameMenuStyle::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // The process-wide settings store reads "app.conf.dat" of the program folder: the stored
    // language the menu list takes its family from.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env->path(QStringLiteral("program"))));
    // The folder has to exist before the settings file is written into it. Both steps come before
    // the first widget is styled, so a settings store that loads on first use finds the language.
    QVERIFY(QDir().mkpath(m_env->path(QStringLiteral("program"))));
    QVERIFY(CommonSDKTools::updateInfoByString(m_env->path(QStringLiteral("program/app.conf.dat")),
                                               QStringLiteral("lang"), QStringLiteral("en_US")));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestGameMenuStyle::cleanup()
{
    // This also runs after a test that stopped at a failed check, so the Russian set by
    // dialogButtonKeepsItsSize() can't reach tests that compare English texts.
    setLanguage(QStringLiteral("en_US"));
}

void TestGameMenuStyle::nullWidgetsAreLeftAlone()
{
    // There is nothing to compare here: the test passes when every call returns without a crash.
    // The busy state is tried in both directions.
    applyDialogWindowStyle(nullptr);
    applyScrollAreaStyle(nullptr);
    applyMenuListStyle(nullptr);
    applyPrimaryButtonStyle(nullptr);
    applySecondaryButtonStyle(nullptr);
    applyDialogButtonSize(nullptr);
    setUninstallBusyState(nullptr, true);
    setUninstallBusyState(nullptr, false);
}

void TestGameMenuStyle::windowStyle_data()
{
    QTest::addColumn<bool>("withTitleLabel");
    QTest::addColumn<int>("applications");
    QTest::newRow("once") << true << 1;
    QTest::newRow("twice, the same") << true << 2;
    QTest::newRow("no title label: the frames still") << false << 1;
}

void TestGameMenuStyle::windowStyle()
{
    QFETCH(bool, withTitleLabel);
    QFETCH(int, applications);
    KiteWindow window(QStringLiteral("styled"));
    // The brightness check at the end needs strokes to measure, so the title can't be empty.
    window.SetTitleText(QStringLiteral("WWWWWWWW"));
    window.SetContentFixedSize(400, 200);
    // Deleting a child removes it from its parent at once, unlike deleteLater(), so the styling
    // below already runs on a window without the label.
    if (!withTitleLabel)
        delete window.GetTitleContentsFrame()->findChild<KiteLabel *>(QStringLiteral("window_title_label"));
    // A second application has to end in the same look as the first, so both rows share all the
    // checks below.
    for (int i = 0; i < applications; ++i)
        applyDialogWindowStyle(&window);
    window.show();
    // Geometry and painted colours are read below, so the window has to be laid out and shown
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.GetBorderRadius(), 8);
    KiteFrame *title = window.GetTitleFrame();
    KiteFrame *content = window.GetWindowContentFrame();
    QCOMPARE(title->GetBackgroundColorParams(), QStringLiteral("#FF121212"));
    QCOMPARE(content->GetBackgroundColorParams(), QStringLiteral("#FF151515"));
    BorderRadiusParams radius;
    title->GetBorderRadius(radius);
    QVERIFY(sameRadius(radius, BorderRadiusParams{8, 8, 0, 0}));
    content->GetBorderRadius(radius);
    QVERIFY(sameRadius(radius, BorderRadiusParams{0, 0, 8, 8}));
    // The content border is the window's one line of "#303030"; no separator under the title.
    const QPoint contentMiddle = content->mapTo(&window, QPoint(content->width() / 2, content->height() / 2));
    // colourAt() grabs the whole window, so points inside a frame are first mapped to window
    // coordinates.
    QVERIFY(near(colourAt(window, contentMiddle), QColor(0x15, 0x15, 0x15)));
    QWidget *shell = window.GetShadowContentFrame();
    // The last pixel row of the shell is height() - 1, since height() itself lies just outside.
    // The line is one pixel thin, so its colour is compared with the wider tolerance of 8.
    const QPoint bottomEdge = shell->mapTo(&window, QPoint(shell->width() / 2, shell->height() - 1));
    QVERIFY(near(colourAt(window, bottomEdge), QColor(0x30, 0x30, 0x30), 8));
    // Here height() is meant: it is the first row below the title, where a separator would be. The
    // content colour 0x15 is 27 away from 0x30, far beyond the tolerance of 4, so plain background
    // passes as no line.
    const QPoint underTitle = title->mapTo(&window, QPoint(title->width() / 2, title->height()));
    QVERIFY(!near(colourAt(window, underTitle), QColor(0x30, 0x30, 0x30), 4));
    if (withTitleLabel) {
        // The title's strokes are drawn in "#858585": nothing brighter is painted there.
        auto *label = window.findChild<KiteLabel *>(QStringLiteral("window_title_label"));
        // Smoothed stroke edges are mixed with the dark background and come out darker than the
        // text colour, so the maximum stands for the full colour. 0x85 is 133, which lets 129 to
        // 137 pass. All pixels are scanned, so no pixel ratio is needed.
        const QImage picture = label->grab().toImage();
        int brightest = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                brightest = std::max(brightest, qGray(picture.pixel(x, y)));
        QVERIFY2(qAbs(brightest - 0x85) <= 4, qPrintable(QString::number(brightest, 16)));
    }
}

void TestGameMenuStyle::buttonLooks_data()
{
    QTest::addColumn<bool>("primary");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("borderWidth");
    QTest::addColumn<QColor>("edge");       // the left edge, half-way down
    QTest::addColumn<QColor>("background"); // inside, clear of the text
    // With a border width of 0 the fill reaches the edge, so the primary button has the same
    // colour in both columns. The secondary one shows its border at the edge and its fill further
    // in.
    QTest::newRow("primary") << true << 8 << 0 << QColor(0xFF, 0xDF, 0x84) << QColor(0xFF, 0xDF, 0x84);
    QTest::newRow("secondary") << false << 6 << 1 << QColor(0x4C, 0x4C, 0x4C) << QColor(0x17, 0x17, 0x17);
}

void TestGameMenuStyle::buttonLooks()
{
    QFETCH(bool, primary);
    QFETCH(int, radius);
    QFETCH(int, borderWidth);
    QFETCH(QColor, edge);
    QFETCH(QColor, background);
    KiteFrame holder;
    holder.SetBackgroundColorParams(QStringLiteral("#000000"));
    holder.resize(200, 60);
    // The holder owns the button and deletes it when the test ends.
    auto *button = new KiteIconTextButton(&holder);
    if (primary)
        applyPrimaryButtonStyle(button);
    else
        applySecondaryButtonStyle(button);
    button->SetText(QStringLiteral("Neglect"));
    applyDialogButtonSize(button);
    button->move(20, 14);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));

    QCOMPARE(button->size(), QSize(160, 32));
    QCOMPARE(button->GetBorderWidth(), borderWidth);
    QVERIFY(sameRadius(button->GetBorderRadius(), BorderRadiusParams{radius, radius, radius, radius}));
    QVERIFY(button->GetIconLabel()->isHidden());
    QVERIFY(!button->GetTextLabel()->isHidden());
    QCOMPARE(button->GetTextLabel()->GetFont().pixelSize(), 13);
    QCOMPARE(button->GetTextLabel()->GetFont().weight(), QFont::Medium);
    // SetText() was given the key "Neglect" and GetText() returns its English translation, so the
    // two differ on purpose.
    QCOMPARE(button->GetText(), QStringLiteral("Ignore"));
    // Row 16 is the middle of the 32 high button. The corners, with a radius of 8 at most, end
    // well above and below it, so x = 0 meets the straight edge and x = 8 the fill.
    QVERIFY(near(colourAt(*button, QPoint(0, 16)), edge, 8));
    QVERIFY(near(colourAt(*button, QPoint(8, 16)), background));
    // Disabled keeps the normal background.
    button->setEnabled(false);
    button->UpdatePaintParams();
    QVERIFY(near(colourAt(*button, QPoint(8, 16)), background));
}

void TestGameMenuStyle::dialogButtonKeepsItsSize()
{
    // The fixed size is tried against three things that change the room a text needs: another
    // language, a longer text and a larger font.
    KiteFrame holder;
    auto *button = new KiteIconTextButton(&holder);
    applyPrimaryButtonStyle(button);
    button->SetText(QStringLiteral("View guidelines"));
    applyDialogButtonSize(button);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QCOMPARE(button->size(), QSize(160, 32));

    // A new translation, then a text three times as long.
    setLanguage(QStringLiteral("ru_RU"));
    // The new translation has to be in place as soon as the language is switched, before any
    // events are processed.
    QCOMPARE(button->GetText(), TranslationManager::instance()->translate(QStringLiteral("View guidelines"),
                                                                          QStringLiteral("Global")));
    // Layout changes may be posted rather than done at once. Processing them first makes sure that
    // a late resize would be seen by the check.
    QCoreApplication::processEvents();
    QCOMPARE(button->size(), QSize(160, 32));
    const QString longer = button->GetText().repeated(3);
    button->SetText(longer);
    QCoreApplication::processEvents();
    QCOMPARE(button->GetText(), longer);
    QCOMPARE(button->size(), QSize(160, 32));
    button->SetBaseFont(20, QFont::Bold);
    QCoreApplication::processEvents();
    QCOMPARE(button->size(), QSize(160, 32));
}

// Applying the size twice leaves one keeper, and the size still holds.
void TestGameMenuStyle::dialogButtonSizeAppliedTwice()
{
    KiteIconTextButton button;
    applySecondaryButtonStyle(&button);
    button.SetText(QStringLiteral("Neglect"));
    applyDialogButtonSize(&button);
    applyDialogButtonSize(&button);
    // The keeper is looked up as a plain QObject by its name, and only among direct children, so
    // nothing deeper in the button is counted.
    QCOMPARE(button.findChildren<QObject *>(QStringLiteral("dialogButtonSizeKeeper"), Qt::FindDirectChildrenOnly)
                 .size(),
             1);
    // No events are processed before the next check: the size has to hold right after the text is
    // set.
    button.SetText(QStringLiteral("A much, much longer text than the button was made for"));
    QCOMPARE(button.size(), QSize(160, 32));
}

void TestGameMenuStyle::menuList()
{
    KiteListWidget list;
    list.resize(180, 300);
    list.addItem(QStringLiteral("base info"));
    list.addItem(QStringLiteral("More"));
    // The rows exist before the style is applied, so it has to reach existing items. The second
    // call must not add up: the spacing stays 10 and there is still one button per item.
    applyMenuListStyle(&list);
    applyMenuListStyle(&list);
    list.setCurrentRow(0);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.ItemSpacing(), 10);

    QList<KiteIconTextButton *> rows = list.findChildren<KiteIconTextButton *>();
    QCOMPARE(rows.size(), 2);
    // findChildren() promises no visual order, so the rows are sorted from top to bottom before
    // they are used by index.
    std::sort(rows.begin(), rows.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    QCOMPARE(rows.at(0)->height(), 35);
    // Row tops are one height plus one gap apart, 45 in all. A gap added twice would give 55.
    QCOMPARE(rows.at(1)->y() - rows.at(0)->y(), 35 + 10);
    const QFont font = rows.at(0)->GetTextLabel()->GetFont();
    QCOMPARE(font.pixelSize(), 14);
    // The stored language's family, as a family name (not in its style-sheet quotes).
    QCOMPARE(font.families().value(0),
             KiteStyleManager::Instance()->fontFamilyForLang(QStringLiteral("en_US"), QFont::Normal));
    // Selected row "#363636" behind white text, the list "#121212"; the other row transparent.
    QVERIFY(near(colourAt(*rows.at(0), QPoint(2, 2)), QColor(0x36, 0x36, 0x36)));
    // The two rows and their gap take up 35 + 10 + 35 = 80 of the 300 pixels, so the bottom right
    // corner shows only the list itself.
    QVERIFY(near(colourAt(list, QPoint(list.width() - 2, list.height() - 2)), QColor(0x12, 0x12, 0x12)));
    // This row is read from a picture of the list, not of the row: a transparent row shows the
    // list's colour only with the list behind it.
    QVERIFY(near(colourAt(list, rows.at(1)->geometry().topLeft() + QPoint(2, 2)), QColor(0x12, 0x12, 0x12)));
}

void TestGameMenuStyle::scrollArea()
{
    KiteScrollArea area;
    auto *content = new QWidget;
    // A handle in proportion to the visible part would be about 300 * 300 / 20000 = 4.5 high, so
    // the height checked below can only come from the minimum.
    content->setFixedSize(200, 20000);
    // The scroll area takes ownership of the content, which was created without a parent.
    area.setWidget(content);
    area.resize(220, 300);
    applyScrollAreaStyle(&area);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    auto *bar = area.findChild<KiteScrollBar *>();
    QVERIFY(bar);
    // The bar may appear only after a layout pass, so the check is repeated until it holds or
    // times out.
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->GetThickness(), 4);
    // The handle never gets shorter than 68, however long the content.
    QCOMPARE(bar->HandleRect().height(), 68);
}

void TestGameMenuStyle::busyState_data()
{
    QTest::addColumn<bool>("withStack");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("spinning");
    QTest::addColumn<bool>("closeButtonCloses");
    QTest::newRow("busy") << true << true << 1 << true << false;
    QTest::newRow("busy, then not") << true << false << 0 << false << true;
    // Page -1 stands for no stack at all. The close button still closes, which shows that a window
    // without the stack keeps its own setting.
    QTest::newRow("no stack: nothing touched") << false << true << -1 << false << true;
}

void TestGameMenuStyle::busyState()
{
    QFETCH(bool, withStack);
    QFETCH(bool, busy);
    QFETCH(int, page);
    QFETCH(bool, spinning);
    QFETCH(bool, closeButtonCloses);
    std::unique_ptr<KiteWindow> window = uninstallWindow(withStack);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Busy is set in each row, so the row that ends as not busy checks the way back and not merely
    // the initial state.
    setUninstallBusyState(window.get(), true);
    if (!busy)
        setUninstallBusyState(window.get(), false);

    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("uninstall_content_stack"));
    QCOMPARE(stack ? stack->currentIndex() : -1, page);
    auto *spinner = window->findChild<KiteLabel *>(QStringLiteral("uninstall_loading_spinner"));
    // Without a stack there is no spinner either, and the null test makes that count as not
    // spinning.
    QCOMPARE(spinner && spinner->IsRotating(), spinning);

    QSignalSpy clicked(window.get(), &KiteWindow::sCloseButtonClicked);
    // The click is reported once whether or not the window may close. Only its visibility
    // afterwards differs between the rows.
    QVERIFY(ModalDialogDriver::clickButton(window->GetCloseButton()));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(!window->isVisible(), closeButtonCloses);
}

void TestGameMenuStyle::labelColumnWidth_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("width");
    QTest::newRow("ja_JP") << "ja_JP" << 120;
    QTest::newRow("en_US") << "en_US" << 148;
    QTest::newRow("fr_FR") << "fr_FR" << 145;
    QTest::newRow("es_LA") << "es_LA" << 138;
    QTest::newRow("ru_RU") << "ru_RU" << 155;
    QTest::newRow("de_DE") << "de_DE" << 125;
    QTest::newRow("pt_BR") << "pt_BR" << 135;
    QTest::newRow("id_ID") << "id_ID" << 180;
    QTest::newRow("zh_CN") << "zh_CN" << 90;
    QTest::newRow("zh_TW") << "zh_TW" << 90;
    QTest::newRow("ko_KR") << "ko_KR" << 90;
    QTest::newRow("th_TH") << "th_TH" << 90;
    // "en_us" differs from "en_US" only in case, yet gets 90 instead of 148. An empty code gets 90
    // as well.
    QTest::newRow("en_us: exact comparison") << "en_us" << 90;
    QTest::newRow("empty") << "" << 90;
}

void TestGameMenuStyle::labelColumnWidth()
{
    QFETCH(QString, code);
    QFETCH(int, width);
    // The width follows from the code passed in, so the current language isn't switched for these
    // rows.
    QCOMPARE(labelColumnWidthForLanguage(code), width);
}

// The class is declared in a source file, so the output of moc has to be included here for its
// slots and signals to be linked.
QTEST_MAIN(TestGameMenuStyle)
#include "tst_gamemenu_style.moc"

// The status button's look offscreen: what each state shows in its two labels and paints, the
// language rules of its layout, the progress ring and the remaining time, and the signals that
// show the locate line and the download panel. States arrive through the recording game-state
// fake, as the update state machine would push them.
#include "Game/View/gamestatusbutton.h"

#include "IconParams.h"
#include "KiteDrawing.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kite_components::IconParams;
using kite_components::KiteLabel;
using kite_components::KiteStyleManager;

namespace {

// Labels are looked up by these object names, so the strings must equal what the button assigns,
// including the trailing underscore on the first. Renaming a label in the button means changing it
// here too.
const QString kIconLabel = QStringLiteral("m_gameStateContentIconLabel_");
const QString kTextLabel = QStringLiteral("m_toPauseContentMainTextLabel");
const QString kGame = QStringLiteral(":/images/svgs/game/");
const QString kPictures = QStringLiteral(":/images/imgs/contents/");

// Searches the button's children recursively by object name and returns null when none matches.
// The tests use the result without a null check, so a wrong name ends in a crash rather than a
// failed comparison.
KiteLabel *label(GameStatusButton &button, const QString &name)
{
    return button.findChild<KiteLabel *>(name);
}

// The button painted alone over a transparent image, without the window's background.
QImage painted(GameStatusButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels. After this fill, a pixel that nothing paints keeps alpha
    // 0, which stateLook relies on for the None row.
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Loads the picture at 242 x 60, the size makeButton gives the button, so one point addresses the
// same spot here and in the image from painted().
QColor pictureAt(const QString &name, const QPoint &point)
{
    IconParams params;
    params.icon_path_ = kPictures + name;
    params.size_ = QSize(242, 60);
    return kite_components::GetImage(params).pixelColor(point);
}

QImage iconImage(const QString &path, int size)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = QSize(size, size);
    return kite_components::GetImage(params);
}

// Compares the four channels separately, alpha included, with an inclusive limit: at tolerance 6,
// red 100 matches 106 but not 107.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

// Simulates the pointer without moving the real cursor. sendEvent delivers synchronously, so the
// button has already reacted when this returns and callers can check at once without running the
// event loop.
void hover(GameStatusButton &button, bool on)
{
    if (on) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
    }
}

} // namespace

// Each test, and each row of a data-driven test, gets a fresh fake from init() and builds its own
// button on it. The tests then push states through the fake and read the button's labels, pixels
// or signals. A slot ending in _data fills the rows that the slot of the same name fetches by
// column name.
class TestGameStatusButtonLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stateLook_data();
    void stateLook();
    void noneAtStart();
    void languageLayout_data();
    void languageLayout();
    void russianSpacingStays();
    void leftTime_data();
    void leftTime();
    void ringPixel_data();
    void ringPixel();
    void ringPercentage_data();
    void ringPercentage();
    void extractingPrefersVerification();
    void downloadInfoSignal();
    void getGameSignals();
    void repeatedStateEmitsNothing();
    void stateFromAnotherThread();
    void destroyedButtonLeavesNoCallback();

private:
    std::unique_ptr<GameStatusButton> makeButton();
    void setLanguage(const QString &language);

    // Held here and also handed to the button, so the test drives and inspects the same object
    // that the button listens to.
    std::shared_ptr<FakeGameStateSource> m_state;
};

void TestGameStatusButtonLook::initTestCase()
{
    // The expected texts come from this same translation manager, so it has to be initialised
    // before any row is checked. A failure here makes Qt Test skip all the test functions.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
}

// The style manager is a singleton, so a language set by one test would carry over into the next
// one. Resetting it here keeps the tests independent of their order.
void TestGameStatusButtonLook::init()
{
    m_state = std::make_shared<FakeGameStateSource>();
    // A language outside the layout table: its own margins and the full text size.
    setLanguage(QStringLiteral("zh_CN"));
}

void TestGameStatusButtonLook::cleanup()
{
    m_state.reset();
}

// Also reaches buttons that already exist: russianSpacingStays sees the layout change straight
// after this call, with no state pushed in between.
void TestGameStatusButtonLook::setLanguage(const QString &language)
{
    KiteStyleManager::Instance()->SetCurrentLang(language);
}

// Builds a button without a parent, so the returned pointer is its only owner and a test can
// destroy it at a chosen moment.
std::unique_ptr<GameStatusButton> TestGameStatusButtonLook::makeButton()
{
    GameStatusButtonServices services;
    // One fake fills both roles: it supplies the states and records the events that the button
    // reports, which noneAtStart reads back.
    services.gameState = m_state;
    services.gameEvents = m_state;
    auto button = std::make_unique<GameStatusButton>(nullptr, services);
    button->setFixedHeight(60);
    button->resize(242, 60);
    return button;
}

// The state column holds the numeric value of a GameResourceState, which stateLook casts back, so
// renumbering that enum means updating these rows. An empty key stands for an empty text, and an
// empty picture for a background that paints nothing.
void TestGameStatusButtonLook::stateLook_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("iconSize");
    QTest::addColumn<bool>("rotating");
    QTest::addColumn<bool>("iconHidden");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("hoverPicture");
    const QString clock = kGame + "GameStatusClock.svg";
    const QString none = kGame + "transparent.svg";
    const QString noClick = "gamestate_button_bk_noclick.png";
    // Each row comes after Detecting: None and GameDownloading keep what it showed.
    QTest::newRow("None") << 0 << "waiting" << 500 << "#FFFFFF" << none << 30 << false << false << "" << "";
    QTest::newRow("Detecting") << 1 << "waiting" << 500 << "#FFFFFF" << clock << 30 << true << false << noClick
                               << noClick;
    // The icon label is hidden here, as in GameRunning, and the text colour carries its own alpha:
    // #80FFFFFF is white at 128 of 255.
    QTest::newRow("Maintaining") << 2 << "Under maintenance" << 500 << "#80FFFFFF" << none << 30 << false << true
                                 << noClick << noClick;
    QTest::newRow("GetGame") << 3 << "get game" << 700 << "#1D1D1D" << kGame + "GetGame.svg" << 30 << false << false
                             << "gamestate_button_important.png" << "gamestate_button_important_hover.png";
    // The one row that changes from the no-click picture to a clickable one under the pointer. The
    // text is expected to be empty, not the "waiting" left by Detecting.
    QTest::newRow("GameDownloading") << 4 << "" << 500 << "#FFFFFF" << none << 30 << false << false << noClick
                                     << "gamestate_button_clickable_hover.png";
    QTest::newRow("GameDownloadContinue") << 5 << "continue download" << 500 << "#FFDF84"
                                          << kGame + "ContinueDownload.svg" << 30 << false << false
                                          << "gamestate_button_clickable.png"
                                          << "gamestate_button_clickable_hover.png";
    QTest::newRow("StartGame") << 6 << "start game" << 700 << "#1D1D1D" << kGame + "StartGame.svg" << 30 << false
                               << false << "gamestate_button_important.png" << "gamestate_button_important_hover.png";
    QTest::newRow("UpdateGame") << 7 << "update game" << 700 << "#1D1D1D" << kGame + "GetGame.svg" << 30 << false
                                << false << "gamestate_button_important.png"
                                << "gamestate_button_important_hover.png";
    QTest::newRow("DeviceValidChecking") << 8 << "device valid checking" << 500 << "#FFFFFF" << clock << 30 << true
                                         << false << noClick << noClick;
    QTest::newRow("ResourceFetching") << 9 << "resource fetching" << 500 << "#FFFFFF" << clock << 30 << true << false
                                      << noClick << noClick;
    QTest::newRow("Extracting") << 10 << "Installing" << 500 << "#FFFFFF" << none << 30 << false << false << noClick
                                << noClick;
    QTest::newRow("ResourceVerifing") << 11 << "Resource Verifying" << 500 << "#FFFFFF" << none << 30 << false
                                      << false << noClick << noClick;
    QTest::newRow("Wating") << 12 << "waiting" << 500 << "#FFFFFF" << clock << 30 << true << false << noClick
                            << noClick;
    QTest::newRow("StartGameExecuting") << 13 << "start game executing" << 500 << "#FFFFFF" << clock << 30 << true
                                        << false << noClick << noClick;
    QTest::newRow("GameRunning") << 14 << "The game is currently running" << 500 << "#80FFFFFF" << none << 30
                                 << false << true << noClick << noClick;
    // The only icon drawn at 18 pixels instead of 30; the label's margins make up the difference.
    QTest::newRow("Pausing") << 15 << "pausing" << 500 << "#FFFFFF" << clock << 18 << true << false << noClick
                             << noClick;
}

void TestGameStatusButtonLook::stateLook()
{
    QFETCH(int, state);
    QFETCH(QString, key);
    QFETCH(int, weight);
    QFETCH(QString, colour);
    QFETCH(QString, icon);
    QFETCH(int, iconSize);
    QFETCH(bool, rotating);
    QFETCH(bool, iconHidden);
    QFETCH(QString, picture);
    QFETCH(QString, hoverPicture);
    auto button = makeButton();
    // Gives every row the same known starting look, so whatever a state leaves unchanged has a
    // definite expected value. In the Detecting row the second push merely repeats the state.
    m_state->pushState(Detecting);
    m_state->pushState(GameResourceState(state));
    KiteLabel *text = label(*button, kTextLabel);
    KiteLabel *iconLabel = label(*button, kIconLabel);
    const QString shown = key.isEmpty() ? QString()
                                        : TranslationManager::instance()->translate(key, QStringLiteral("Global"));
    QCOMPARE(text->GetText(), shown);
    QCOMPARE(text->GetFont().pixelSize(), 20);
    QCOMPARE(int(text->GetFont().weight()), weight);
    QCOMPARE(text->GetTextColorParams(), colour);
    // Two null images compare equal, so without this check a picture that failed to load on both
    // sides would pass the next comparison.
    QVERIFY(!iconLabel->GetIconImage().isNull());
    QCOMPARE(iconLabel->GetIconImage(), iconImage(icon, iconSize));
    // The icon and its margins always fill 30 pixels: an 18-pixel icon gets (30 - 18) / 2 = 6 on
    // each side, and a 30-pixel icon gets 0.
    const int margin = (30 - iconSize) / 2;
    QCOMPARE(iconLabel->contentsMargins(), QMargins(margin, margin, margin, margin));
    QCOMPARE(iconLabel->IsRotating(), rotating);
    QCOMPARE(iconLabel->isHidden(), iconHidden);

    // A spot of the right-hand margin, where no label and no ring paints.
    const QPoint spot(236, 40);
    // The plain look is checked before the hovered one, because the second pass leaves the button
    // in its hovered state.
    for (const bool hovered : {false, true}) {
        hover(*button, hovered);
        const QString name = hovered ? hoverPicture : picture;
        const QColor pixel = painted(*button).pixelColor(spot);
        if (name.isEmpty())
            QCOMPARE(pixel.alpha(), 0);
        else
            QVERIFY2(near(pixel, pictureAt(name, spot), 2),
                     qPrintable(QStringLiteral("%1 hovered=%2: %3").arg(name).arg(hovered).arg(pixel.name(QColor::HexArgb))));
    }
}

// Checks the button before any state arrives. This differs from None pushed after Detecting: the
// text is "pause" instead of "waiting", and the icon label has no image at all instead of the
// transparent one.
void TestGameStatusButtonLook::noneAtStart()
{
    // Set before the button is built, so the 18-pixel text shows that construction already applies
    // the language's layout.
    setLanguage(QStringLiteral("en_US"));
    auto button = makeButton();
    KiteLabel *text = label(*button, kTextLabel);
    QCOMPARE(button->state(), None);
    QCOMPARE(text->GetText(), TranslationManager::instance()->translate(QStringLiteral("pause"), QStringLiteral("Global")));
    QCOMPARE(text->GetFont().pixelSize(), 18);
    QCOMPARE(int(text->GetFont().weight()), 500);
    QVERIFY(label(*button, kIconLabel)->GetIconImage().isNull());
    QVERIFY(m_state->hasStatusChangeCallback());
    // Compares the whole list, so building the button must report this event exactly once and
    // nothing else.
    QCOMPARE(m_state->events(), QList<int>{AppInited});
}

// States are numeric as in stateLook_data: 1 is Detecting, 6 is StartGame and 14 is GameRunning.
// Russian and French have two rows each because their layout depends on the state as well as on
// the language.
void TestGameStatusButtonLook::languageLayout_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("state");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QMargins>("textMargins");
    QTest::addColumn<int>("pixelSize");
    const QMargins wide(16, 15, 16, 15);
    QTest::newRow("en_US") << "en_US" << 6 << wide << 8 << QMargins() << 18;
    QTest::newRow("de_DE") << "de_DE" << 6 << wide << 8 << QMargins() << 16;
    QTest::newRow("th_TH") << "th_TH" << 6 << wide << 8 << QMargins() << 16;
    // Russian is tightest while detecting: no right margin, spacing 4 and 15-pixel text, against
    // 16, 8 and 16 pixels in StartGame.
    QTest::newRow("ru_RU Detecting") << "ru_RU" << 1 << QMargins(16, 15, 0, 15) << 4 << QMargins() << 15;
    QTest::newRow("ru_RU StartGame") << "ru_RU" << 6 << wide << 8 << QMargins() << 16;
    QTest::newRow("es_LA") << "es_LA" << 6 << QMargins(16, 15, 5, 15) << 8 << QMargins() << 16;
    QTest::newRow("fr_FR GameRunning") << "fr_FR" << 14 << QMargins(5, 15, 5, 15) << 8 << QMargins() << 18;
    QTest::newRow("fr_FR StartGame") << "fr_FR" << 6 << wide << 8 << QMargins() << 18;
    QTest::newRow("pt_BR") << "pt_BR" << 6 << QMargins(16, 15, 5, 15) << 8 << QMargins() << 16;
    QTest::newRow("id_ID") << "id_ID" << 6 << QMargins(16, 15, 5, 15) << 8 << QMargins() << 18;
    // Japanese keeps the full 20-pixel text but moves it up, with 2 pixels less above the row and
    // 2 pixels of margin below the text.
    QTest::newRow("ja_JP") << "ja_JP" << 6 << QMargins(16, 13, 16, 15) << 8 << QMargins(0, 0, 0, 2) << 20;
}

void TestGameStatusButtonLook::languageLayout()
{
    QFETCH(QString, language);
    QFETCH(int, state);
    QFETCH(QMargins, margins);
    QFETCH(int, spacing);
    QFETCH(QMargins, textMargins);
    QFETCH(int, pixelSize);
    auto button = makeButton();
    // The language changes while the button is still in None, and the state follows, so the values
    // checked below are the result of both steps.
    setLanguage(language);
    m_state->pushState(GameResourceState(state));
    auto *layout = qobject_cast<QHBoxLayout *>(button->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), margins);
    QCOMPARE(layout->spacing(), spacing);
    KiteLabel *text = label(*button, kTextLabel);
    QCOMPARE(text->contentsMargins(), textMargins);
    QCOMPARE(text->GetFont().pixelSize(), pixelSize);
}

// The spacing depends on the path taken, not only on the current state. Once Detecting has set it
// to 4 in Russian, StartGame restores the right margin to 16 but leaves the spacing, whereas a
// button that goes directly to StartGame has 8. Changing the language brings it back to 8.
void TestGameStatusButtonLook::russianSpacingStays()
{
    auto button = makeButton();
    auto *layout = qobject_cast<QHBoxLayout *>(button->layout());
    setLanguage(QStringLiteral("ru_RU"));
    m_state->pushState(Detecting);
    QCOMPARE(layout->spacing(), 4);
    m_state->pushState(StartGame);
    QCOMPARE(layout->spacing(), 4);
    QCOMPARE(layout->contentsMargins(), QMargins(16, 15, 16, 15));
    setLanguage(QStringLiteral("ja_JP"));
    QCOMPARE(layout->spacing(), 8);
    QCOMPARE(label(*button, kTextLabel)->GetFont().pixelSize(), 20);
}

// The expected texts follow (total - downloaded) / speed + 1 seconds. For the last row that is
// (90000 - 1000) / 1000 + 1 = 90, shown as 00:01:30. The added second is why a finished download
// still shows 00:00:01, and the row names give the count after adding it. A speed of 0 cannot be
// divided by and shows 24:00:00.
void TestGameStatusButtonLook::leftTime_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("no speed") << qint64(1000) << qint64(0) << qint64(0) << "24:00:00";
    // This row and the next lie on either side of a full day: 86398 + 1 seconds is 23:59:59, and
    // 86399 + 1 is 24:00:00, the same text as without a speed.
    QTest::newRow("86399 s") << qint64(86398000) << qint64(0) << qint64(1000) << "23:59:59";
    QTest::newRow("86400 s") << qint64(86399000) << qint64(0) << qint64(1000) << "24:00:00";
    QTest::newRow("nothing left") << qint64(5000) << qint64(5000) << qint64(7) << "00:00:01";
    QTest::newRow("a minute and a half") << qint64(90000) << qint64(1000) << qint64(1000) << "00:01:30";
}

void TestGameStatusButtonLook::leftTime()
{
    QFETCH(qint64, total);
    QFETCH(qint64, downloaded);
    QFETCH(qint64, speed);
    QFETCH(QString, text);
    auto button = makeButton();
    QCOMPARE(button->leftTimeText(), QStringLiteral("24:00:00"));
    // The progress has to be set first, because updateLeftTime receives only the speed and works
    // from the amounts already stored.
    button->setDownloadProgress(downloaded, total);
    button->updateLeftTime(speed);
    QCOMPARE(button->leftTimeText(), text);
}

// The rows lie on both sides of the fraction at which the arc reaches the sampled point: 10 %
// falls short of it and 50 % is past it. The last row checks that going beyond the total still
// leaves the ring filled.
void TestGameStatusButtonLook::ringPixel_data()
{
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("filled");
    QTest::newRow("10 %") << qint64(10) << qint64(100) << false;
    QTest::newRow("50 %") << qint64(50) << qint64(100) << true;
    QTest::newRow("100 %") << qint64(100) << qint64(100) << true;
    QTest::newRow("more than the total") << qint64(150) << qint64(100) << true;
}

void TestGameStatusButtonLook::ringPixel()
{
    QFETCH(qint64, downloaded);
    QFETCH(qint64, total);
    QFETCH(bool, filled);
    auto button = makeButton();
    m_state->pushState(GameDownloading);
    button->setDownloadProgress(downloaded, total);
    // The ring's three o'clock: the right edge of the 28-pixel circle at (17, 16).
    const QPoint threeOClock(44, 30);
    // The point follows from the circle's box: y is 16 + 28 / 2 = 30, and x is 17 + 28 - 1 = 44,
    // the last column inside the right edge.
    const QColor pixel = painted(*button).pixelColor(threeOClock);
    const QColor background = pictureAt(QStringLiteral("gamestate_button_bk_noclick.png"), threeOClock);
    // Computes white at alpha 128 over the background picture, the colour expected where the ring
    // is not filled. A channel of 55 becomes 55 + 200 * 128 / 255 = 155. Multiplying before
    // dividing matters, since 128 / 255 alone is 0 in integers.
    const auto blend = [&](int channel) { return channel + (255 - channel) * 128 / 255; };
    const QColor track(blend(background.red()), blend(background.green()), blend(background.blue()));
    const QColor expected = filled ? QColor(QStringLiteral("#FFDF84")) : track;
    QVERIFY2(near(pixel, expected, 12), qPrintable(pixel.name() + QStringLiteral(" against ") + expected.name()));
}

// Covers the two limits: a total of 0 gives 0 instead of a division by zero, and 170 of 100 is
// held at 100.
void TestGameStatusButtonLook::ringPercentage_data()
{
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percentage");
    QTest::newRow("no total") << qint64(10) << qint64(0) << 0;
    QTest::newRow("half") << qint64(50) << qint64(100) << 50;
    QTest::newRow("all") << qint64(100) << qint64(100) << 100;
    QTest::newRow("more than the total") << qint64(170) << qint64(100) << 100;
}

void TestGameStatusButtonLook::ringPercentage()
{
    QFETCH(qint64, downloaded);
    QFETCH(qint64, total);
    QFETCH(int, percentage);
    auto button = makeButton();
    m_state->pushState(GameDownloading);
    button->setDownloadProgress(downloaded, total);
    QCOMPARE(button->ringPercentage(), percentage);
    // Hovered, the ring shows the pause glyph instead of a number.
    hover(*button, true);
    // -1 lies outside the 0 to 100 range, so it cannot be mistaken for real progress.
    QCOMPARE(button->ringPercentage(), -1);
}

// While extracting, the ring can show either of two progress values, and in this sequence the
// setter called last decides which. Both values are held within 0 to 100.
void TestGameStatusButtonLook::extractingPrefersVerification()
{
    auto button = makeButton();
    m_state->pushState(Extracting);
    button->setExtractProgress(40);
    QCOMPARE(button->ringPercentage(), 40);
    // A verification progress of 0 counts as a real value: it replaces the 40 from extraction
    // instead of being taken as "not started".
    button->setVerifyProgress(0);
    QCOMPARE(button->ringPercentage(), 0);
    button->setVerifyProgress(150);
    QCOMPARE(button->ringPercentage(), 100);
    // Does two things at once: the extraction progress takes the ring back from verification's
    // 100, and the negative value is raised to 0.
    button->setExtractProgress(-5);
    QCOMPARE(button->ringPercentage(), 0);
    button->setExtractProgress(70);
    QCOMPARE(button->ringPercentage(), 70);
    // Verification starts at 0 here, so the 70 left by extraction must not carry over into this
    // state.
    m_state->pushState(ResourceVerifing);
    QCOMPARE(button->ringPercentage(), 0);
    button->setVerifyProgress(33);
    QCOMPARE(button->ringPercentage(), 33);
}

// The signal carries true when the panel should show and false when it should hide. It depends on
// both the pointer and the state, so the test changes one at a time. takeFirst() also empties the
// spy, so each later check reads only the signal from the step just before it.
void TestGameStatusButtonLook::downloadInfoSignal()
{
    auto button = makeButton();
    QSignalSpy info(button.get(), &GameStatusButton::sigShowDownloadInfo);
    hover(*button, true);
    QCOMPARE(info.count(), 0); // Detecting is not downloading: entering says nothing
    // The pointer is already over the button, so the state change alone has to show the panel,
    // without another enter event.
    m_state->pushState(GameDownloading);
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.takeFirst().at(0).toBool(), true);
    hover(*button, false);
    QCOMPARE(info.takeFirst().at(0).toBool(), false);
    hover(*button, true);
    QCOMPARE(info.takeFirst().at(0).toBool(), true);
    // The reverse case: the state leaves downloading while the pointer stays, and that alone hides
    // the panel.
    m_state->pushState(Pausing);
    QCOMPARE(info.takeFirst().at(0).toBool(), false);
    m_state->pushState(GameDownloading); // not under the pointer any more after a leave
    hover(*button, false);
    // Drops whatever the last push and the leave emitted, so the counts below belong only to the
    // pushes that follow.
    info.clear();
    // Leaving the downloading state sends false even though the pointer is already away. Entering
    // it again without the pointer, as the last push does, sends nothing.
    m_state->pushState(Extracting);
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.takeFirst().at(0).toBool(), false);
    m_state->pushState(GameDownloading);
    QCOMPARE(info.count(), 0);
}

// Show is emitted on entering GetGame and hide on leaving it. The first push must not emit hide,
// although it is a state change too.
void TestGameStatusButtonLook::getGameSignals()
{
    auto button = makeButton();
    QSignalSpy show(button.get(), &GameStatusButton::sigShowGetGame);
    QSignalSpy hide(button.get(), &GameStatusButton::sigHideGetGame);
    m_state->pushState(GetGame);
    QCOMPARE(show.count(), 1);
    QCOMPARE(hide.count(), 0);
    m_state->pushState(GameDownloading);
    QCOMPARE(show.count(), 1);
    QCOMPARE(hide.count(), 1);
}

void TestGameStatusButtonLook::repeatedStateEmitsNothing()
{
    auto button = makeButton();
    m_state->pushState(GetGame);
    // The spies are attached after the first push, so its signals are not counted. Counts cannot
    // be negative, so a sum of 0 means that all three stayed silent.
    QSignalSpy show(button.get(), &GameStatusButton::sigShowGetGame);
    QSignalSpy hide(button.get(), &GameStatusButton::sigHideGetGame);
    QSignalSpy info(button.get(), &GameStatusButton::sigShowDownloadInfo);
    m_state->pushState(GetGame);
    QCOMPARE(show.count() + hide.count() + info.count(), 0);
}

// The push runs the status callback on the worker thread, but the button may change only on its
// own thread, so the new state has to travel through the event loop.
void TestGameStatusButtonLook::stateFromAnotherThread()
{
    auto button = makeButton();
    std::unique_ptr<QThread> thread(QThread::create([this] { m_state->pushState(StartGame); }));
    thread->start();
    // Waiting blocks this thread without processing events, so the posted state is still pending
    // and the None check below does not depend on timing. The QTRY macro then runs the event loop
    // until the state arrives.
    QVERIFY(thread->wait(30000));
    QCOMPARE(button->state(), None); // not touched on the machine's thread
    QTRY_COMPARE_WITH_TIMEOUT(button->state(), StartGame, 30000);
}

// Destroys the button while a state from another thread is still queued for it. The order matters:
// the push must finish and the button must go before any events are processed.
void TestGameStatusButtonLook::destroyedButtonLeavesNoCallback()
{
    auto button = makeButton();
    QVERIFY(m_state->hasStatusChangeCallback());
    std::unique_ptr<QThread> thread(QThread::create([this] { m_state->pushState(UpdateGame); }));
    thread->start();
    QVERIFY(thread->wait(30000));
    button.reset(); // before the posted state arrives
    QVERIFY(!m_state->hasStatusChangeCallback());
    // Would deliver the queued state if it were still pending. This and the final push have no
    // comparison after them; the test passes if neither reaches the destroyed button.
    QCoreApplication::processEvents();
    m_state->pushState(GetGame);
}

QTEST_MAIN(TestGameStatusButtonLook)
#include "tst_gamestatusbutton_look.moc"

/*
 * Pictures the social-media bar with its hover cards, and the top bar with its logout dialog and
 * account menu. The social-media shots go through showBar, which puts a bar with a chosen resolver
 * into a small window, and hoverAndShoot, which opens a button's card, saves both on one picture
 * and checks the card's texts. The two login shots install a recording login gate as the
 * process-wide login source and remove it at the end. Separate windows are grabbed one by one and
 * painted together by their screen positions.
 */
#include "shots_topbar.h"

#include "CommonWidget/nxsdktopbar_popuptipwidget.h"
#include "Content/contentstartup.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "TopBar/socialmediabar.h"
#include "TopBar/socialmediabutton.h"
#include "TopBar/topbarwidget.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteMenu.h"
#include "ToastWidget.h"

#include "MainWindowCallLog.h"
#include "RecordingLoginGate.h"
#include "RecordingRequestSource.h"

#include "ScreenShots.h"
#include "ProcessServices.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidgetAction>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace shots {

namespace {

// The bar in a dark frameless strip as on the home page's right edge, shown.
struct BarWindow
{
    std::unique_ptr<QWidget> window;
    // Owned by window as its Qt child, so it is valid only as long as window is.
    SocialMediaBar *bar = nullptr;
};

BarWindow showBar(SocialMediaBar::Resolver resolver, const QString &lang)
{
    BarWindow shown;
    shown.window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    shown.window->setAttribute(Qt::WA_StyledBackground);
    shown.window->setStyleSheet(QStringLiteral("background: #2A2C33;"));
    auto *column = new QVBoxLayout(shown.window.get());
    column->setContentsMargins(16, 20, 16, 20);
    shown.bar = new SocialMediaBar(shown.window.get(), std::move(resolver));
    shown.bar->setCustomServiceEnabled(true);
    // Fills the bar, so the resolver and the customer-service setting are given before it.
    shown.bar->setItemsForLanguage(lang);
    column->addWidget(shown.bar, 0, Qt::AlignTop | Qt::AlignHCenter);
    shown.window->move(900, 120);
    shown.window->show();
    return shown;
}

// The built-in template's entries, as the launcher reads them without a server template.
QList<ResolvedSocialItem> fallbackEntries(const QString &lang)
{
    // Config and template are loaded before the entries are resolved, and on each call, so the
    // result does not depend on which shot ran earlier.
    ContentStartup::loadLauncherConfig();
    ContentStartup::ensureContentTemplate();
    NxSDKRequestSourceInfo::instance().loadSourceInfo(QString());
    return SocialMediaProvider::resolve(lang, NxSDKRequestSourceInfo::instance());
}

// The bar's window and the card beside it on one picture, as they stand on the screen.
QImage barWithCard(QWidget &window, QWidget &card)
{
    // The united rectangle covers both windows wherever the card opens, with 16 pixels to spare on
    // each side. Subtracting its top left corner turns screen positions into canvas positions: a
    // window at (900, 120) with the card below and to its right is painted at (16, 16).
    const QRect area = window.geometry().united(card.geometry()).adjusted(-16, -16, 16, 16);
    const qreal ratio = card.devicePixelRatio();
    QImage canvas(area.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter painter(&canvas);
    painter.drawImage(window.pos() - area.topLeft(), screens::pictureOf(window));
    painter.drawImage(card.pos() - area.topLeft(), screens::pictureOf(card));
    painter.end();
    return canvas;
}

// The card is narrow on purpose: a jump text longer than its button is shortened there and shown
// whole in an arrow tip on hover. That text must still sit inside the card; every other text
// must fit.
void verifyCardTexts(TopBarPopupWidget &card, TextsCheck check)
{
    if (!card.isButtonTextElided()) {
        check(card);
        return;
    }
    auto *button = card.findChild<kite_components::KiteIconTextButton *>(
        QStringLiteral("TopBarPopupWidget_texticon_btn"));
    QVERIFY(button);
    QWidget *text = button->GetTextLabel();
    QVERIFY(card.rect().contains(QRect(text->mapTo(&card, QPoint(0, 0)), text->size())));
    // A shortened text would fail the general check, so its label is hidden while the other texts
    // are checked and shown again afterwards. Its position was already compared with the card's
    // rectangle, in the card's own coordinates.
    text->hide();
    check(card);
    text->show();
}

void hoverAndShoot(BarWindow &shown, const QString &button, const QString &name, TextsCheck check)
{
    auto *anchor = shown.bar->findChild<SocialMediaButton *>(button);
    QVERIFY(anchor);
    QCursor::setPos(anchor->mapToGlobal(anchor->rect().center()));
    // The signal is emitted by hand, so the card does not depend on the platform sending an enter
    // event for the moved cursor. The card has to be visible as soon as the emit returns, since
    // the next check does not wait.
    emit anchor->hoverEnter();
    TopBarPopupWidget *card = shown.bar->popup();
    QVERIFY(card->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(card));
    // Saved before the texts are checked, so a picture exists to look at when a text does not fit.
    QVERIFY(screens::save(barWithCard(*shown.window, *card), name));
    verifyCardTexts(*card, check);
    card->hide();
}

} // namespace

void socialBar(const QString &lang)
{
    BarWindow shown = showBar(fallbackEntries, lang);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    QVERIFY(shown.bar->count() > 1);
    QVERIFY(screens::save(screens::pictureOf(*shown.window), QStringLiteral("social_bar_") + lang));
}

void servicePopup(const QString &lang, TextsCheck check)
{
    BarWindow shown = showBar(fallbackEntries, lang);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    hoverAndShoot(shown, QStringLiteral("service"), QStringLiteral("service_popup_") + lang, check);
}

void socialBarPopup(const QString &folder, TextsCheck check)
{
    // A QR code stand-in: a white square with three corner marks and modules in a fixed pattern.
    const QString qrPath = folder + QStringLiteral("/social_qr.png");
    QImage qr(138, 138, QImage::Format_RGB32);
    qr.fill(Qt::white);
    QPainter painter(&qr);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 25; ++x) {
            // The same cells are black on each run, which keeps the picture stable. In row 0, x =
            // 0 gives 0 and is black, x = 1 gives 7 % 5 = 2 and stays white, x = 3 gives 21 % 5 =
            // 1 and is black.
            if ((x * 7 + y * 13 + x * y) % 5 < 2)
                painter.fillRect(QRect(7 + x * 5, 7 + y * 5, 5, 5), Qt::black);
        }
    }
    // Painted after the modules so that the marks cover them. Each is a black square of 35 with
    // white 25 and black 15 inside, which leaves rings 5 pixels wide.
    for (const QPoint corner : {QPoint(7, 7), QPoint(96, 7), QPoint(7, 96)}) {
        painter.fillRect(QRect(corner, QSize(35, 35)), Qt::black);
        painter.fillRect(QRect(corner + QPoint(5, 5), QSize(25, 25)), Qt::white);
        painter.fillRect(QRect(corner + QPoint(10, 10), QSize(15, 15)), Qt::black);
    }
    painter.end();
    QVERIFY(qr.save(qrPath));
    // Captures the path by value, because the bar takes the resolver over and may call it later.
    // The language is ignored: the same two entries come back for each one.
    const auto resolver = [qrPath](const QString &) {
        ResolvedSocialItem entry;
        entry.item.name = QStringLiteral("weixin");
        entry.item.shareUrl = QStringLiteral("https://share.example.test/weixin");
        entry.item.jumpLink = entry.item.shareUrl;
        entry.item.content = QStringLiteral("Follow us");
        entry.iconPath = QStringLiteral(":/images/imgs/socialMedia/weixin.png");
        entry.qrcodePath = qrPath;
        ResolvedSocialItem video = entry;
        video.item.name = QStringLiteral("BLBL");
        video.iconPath = QStringLiteral(":/images/imgs/socialMedia/BLBL.png");
        // The second entry is a copy of the first without a QR image, so the bar holds both kinds.
        video.qrcodePath.clear();
        return QList<ResolvedSocialItem>{entry, video};
    };
    BarWindow shown = showBar(resolver, QStringLiteral("en_US"));
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    hoverAndShoot(shown, QStringLiteral("weixin"), QStringLiteral("social_bar_popup_en_US"), check);
}

namespace {

// A night sky behind the bar, so its transparency shows.
QImage skyBehind(const QImage &bar)
{
    QImage canvas(bar.size(), QImage::Format_ARGB32);
    // Taking over the bar's ratio lets its picture land on the canvas pixel for pixel, without
    // scaling.
    canvas.setDevicePixelRatio(bar.devicePixelRatio());
    QPainter painter(&canvas);
    QLinearGradient sky(0, 0, canvas.width(), 0);
    sky.setColorAt(0, QColor(0x1B, 0x2A, 0x4A));
    sky.setColorAt(1, QColor(0xC8, 0x6B, 0x3C));
    painter.fillRect(canvas.rect(), sky);
    painter.drawImage(QPointF(0, 0), bar);
    painter.end();
    return canvas;
}

// A logged-in player, so the login button has its account menu.
std::shared_ptr<RecordingLoginGate> loggedIn()
{
    auto login = std::make_shared<RecordingLoginGate>();
    LoginData data;
    data.accountName = QStringLiteral("abcdef@mail.example");
    login->setLoginData(data);
    login->setLoginState(LoginState::LoggedIn);
    // The source is shared by the whole process, so each caller sets a scope guard that installs
    // null again.
    LoginStateSource::install(login);
    return login;
}

} // namespace

void topBar(const QString &lang)
{
    MainWindowCallLog log;
    RecordingRequestSource client(log);
    // The address must be known to the client before updateRechargeEntry asks for this language.
    // The client and its log are declared before the bar and so outlive it.
    client.setRechargeEntry(lang, QStringLiteral("https://shop.example.test"));
    NxSDKLaunchTopBarWidget bar(nullptr, {&client, [] { return true; }});
    bar.setFixedSize(1280, 52);
    // On its own it would paint a window's plain background; in the launcher the page shows
    // through it.
    bar.setAttribute(Qt::WA_TranslucentBackground);
    bar.updateRechargeEntry(lang);
    bar.updatePlayPauseButton(true, true);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(screens::save(skyBehind(screens::pictureOf(bar)), QStringLiteral("topbar_") + lang));
}

void topBarLogoutDialog(const QString &lang, DialogOverWindow save)
{
    const auto login = loggedIn();
    // Declared before the window, so the login gate stays installed until the window is destroyed,
    // also on an early return.
    auto restore = qScopeGuard([] { LoginStateSource::install(nullptr); });
    VeldmakLauncher window(lang, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A toast still on the window would end up in the picture.
    kite_components::ToastWidget::instance(&window)->hideToast();
    auto *button = window.findChild<kite_components::KiteIconTextButton *>(QStringLiteral("mainpageLoginButton"));
    QVERIFY(button);
    auto *menu = button->property("loginMenu").value<kite_components::KiteMenu *>();
    QVERIFY(menu);
    // Triggers the menu's action without opening the menu. The call returns with the dialog still
    // open, and the dialog is then found by its object name among the window's children.
    menu->findChild<QWidgetAction *>(QStringLiteral("logoutAction"))->trigger();
    auto *dialog = window.findChild<QWidget *>(QStringLiteral("Logout"));
    QVERIFY(dialog);
    save(window, *dialog, QStringLiteral("topbar_logout_dialog_") + lang);
    dialog->close();
    // Carries out a deletion requested by closing the dialog while its window still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void topBarAccountMenu()
{
    const auto login = loggedIn();
    auto restore = qScopeGuard([] { LoginStateSource::install(nullptr); });
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    kite_components::ToastWidget::instance(&window)->hideToast();
    auto *button = window.findChild<kite_components::KiteIconTextButton *>(QStringLiteral("mainpageLoginButton"));
    QVERIFY(button);
    // The button stays hidden in the launcher; it is shown here so the menu has its place.
    button->show();
    // Lets the newly shown button get its place before the click, as the menu opens relative to
    // it.
    QCoreApplication::processEvents();
    button->click();
    auto *menu = button->property("loginMenu").value<kite_components::KiteMenu *>();
    // The menu may appear only after some events have run, so this polls instead of checking once.
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QRect area = window.geometry();
    QImage canvas = screens::pictureOf(window);
    QPainter painter(&canvas);
    painter.drawImage(menu->pos() - area.topLeft(), screens::pictureOf(*menu));
    painter.end();
    // Keeps the full width but only the top part, down to 40 below the menu. With the window's top
    // at 100 and the menu's bottom at 300, the band is 240 high; qMin stops it at the picture's
    // end.
    const QRect band(0, 0, canvas.width(), qMin(canvas.height(), menu->geometry().bottom() - area.top() + 40));
    QVERIFY(screens::save(canvas.copy(band), QStringLiteral("topbar_account_menu_en_US")));
    menu->hide();
}

} // namespace shots

/*
 * Paints fixed pictures, builds the home page, the bottom strip and the background layer from
 * them, and saves each as an image. homePage feeds banners and text lists through a recording
 * request source into the real content widget, so what is shown comes from this code and not from
 * a server. Each shot with a window waits until it is exposed, checks layout or texts, and then
 * takes the picture. The checks are QtTest macros, which return only from the function they stand
 * in, so a failure inside a helper marks the test failed while its caller goes on.
 */
#include "shots_homepage.h"

#include "Background/BackgroundVideoWidget.h"
#include "CommonWidget/backdropblurframe.h"
#include "CommonWidget/gamebottombarwidget.h"
#include "Content/contentpageneighbours.h"
#include "Content/contentwidget.h"
#include "ScreenShots.h"
#include "ShotChecks.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteShadowFrame.h"

#include "MainWindowCallLog.h"
#include "RecordingEventSink.h"
#include "RecordingRequestSource.h"
#include "ProcessServices.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteShadowFrame;

namespace {

// The background as the widget paints it, over the screens' grey so the shadow shows.
QImage paintedBackground(QSize size, const QImage &frame)
{
    // The widget paints on its own transparent layer first, so whatever it leaves unpainted or
    // half transparent, such as the shadow's soft edge, lets the grey canvas through afterwards.
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    kite_components::ShadowParams shadow = BackgroundVideoWidget::defaultShadow();
    BackgroundVideoWidget::paintBackground(painter, size, frame, shadow);
    // The first painter must let go of the layer before the layer is used as the source of the
    // second one.
    painter.end();
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter over(&canvas);
    over.drawImage(0, 0, layer);
    over.end();
    return canvas;
}

// A 2:1 picture: a horizontal colour ramp with a white cross through its centre.
QImage twoToOneFrame()
{
    QImage frame(640, 320, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient ramp(0, 0, frame.width(), 0);
    ramp.setColorAt(0, QColor(0x1E, 0x5A, 0xC8));
    ramp.setColorAt(1, QColor(0xE0, 0x6C, 0x2A));
    painter.fillRect(frame.rect(), ramp);
    // Both bars are 20 pixels thick and centred: 150 + 10 is half of 320, and 310 + 10 is half of
    // 640. A picture that is shifted, cropped on one side or stretched shows it in the cross.
    painter.fillRect(QRect(0, 150, 640, 20), Qt::white);
    painter.fillRect(QRect(310, 0, 20, 320), Qt::white);
    painter.end();
    return frame;
}

// A banner of the home page: a 2:1 picture with a headline.
QImage bannerPicture(const QColor &from, const QColor &to, const QString &headline)
{
    QImage image(896, 448, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 896, 448);
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    // A new QImage has undefined pixels. This opaque fill covers all of them, so the translucent
    // shapes that follow have something definite to blend with.
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawEllipse(QPointF(700, 150), 180, 180);
    painter.setBrush(QColor(0, 0, 0, 90));
    // The dark band runs from 300 to the lower edge (300 + 148 = 448) and keeps the light headline
    // readable whatever two colours the caller picks.
    painter.drawRect(QRectF(0, 300, 896, 148));
    QFont font;
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xFF, 0xF4, 0xD6));
    painter.drawText(QRect(48, 300, 800, 120), Qt::AlignLeft | Qt::AlignVCenter, headline);
    painter.end();
    return image;
}

// One list for each of the three setters homePage calls on the request source.
struct HomeTexts
{
    QList<DisplayTextInfo> actives;
    QList<DisplayTextInfo> announcements;
    QList<DisplayTextInfo> infos;
};

// The date is also the last part of the link, so entries of different dates lead to different
// pages. With linked false the link keeps its default value, which gives a row without a target.
DisplayTextInfo textEntry(const QString &content, const QString &date, bool linked = true)
{
    DisplayTextInfo info;
    info.content = content;
    info.date = date;
    if (linked)
        info.link = QStringLiteral("https://news.example.test/") + date;
    return info;
}

// Any language other than ru_RU and zh_CN gets the English texts. In each language the first
// active entry is far longer than the second, so a row that may need an ellipsis stands beside a
// short one, and the announcement is the one entry without a link.
HomeTexts homeTexts(const QString &language)
{
    HomeTexts texts;
    if (language == QLatin1String("ru_RU")) {
        texts.actives = {textEntry(QStringLiteral("Зимний фестиваль: новые задания, награды и праздничные облики для всех героев"), QStringLiteral("12/17")),
                         textEntry(QStringLiteral("Двойной опыт в выходные"), QStringLiteral("12/20"))};
        texts.announcements = {textEntry(QStringLiteral("Плановые технические работы 18 декабря"), QStringLiteral("12/18"), false)};
        texts.infos = {textEntry(QStringLiteral("Обновление 1.4: примечания к выпуску"), QStringLiteral("12/10"))};
    } else if (language == QLatin1String("zh_CN")) {
        texts.actives = {textEntry(QStringLiteral("冬日庆典开启：全新任务、丰厚奖励与限定节日外观等你来拿，活动期间每日登录即可领取"), QStringLiteral("12/17")),
                         textEntry(QStringLiteral("周末双倍经验"), QStringLiteral("12/20"))};
        texts.announcements = {textEntry(QStringLiteral("12月18日停机维护公告"), QStringLiteral("12/18"), false)};
        texts.infos = {textEntry(QStringLiteral("1.4 版本更新说明"), QStringLiteral("12/10"))};
    } else {
        texts.actives = {textEntry(QStringLiteral("Winter Festival: new quests, rewards and festive looks for every hero"), QStringLiteral("12/17")),
                         textEntry(QStringLiteral("Double experience this weekend"), QStringLiteral("12/20"))};
        texts.announcements = {textEntry(QStringLiteral("Scheduled maintenance on 18 December"), QStringLiteral("12/18"), false)};
        texts.infos = {textEntry(QStringLiteral("Update 1.4: release notes"), QStringLiteral("12/10"))};
    }
    return texts;
}

// The home page's texts that must be whole: the tabs and the dates. A row's text may end in an
// ellipsis (its tooltip shows it whole) but stays inside the panel; everything stays inside
// the page.
void verifyHomePage(QWidget &page)
{
    // The search goes through the whole widget tree, so labels inside buttons and nested panels
    // are found as well.
    const QList<KiteLabel *> labels = page.findChildren<KiteLabel *>();
    for (KiteLabel *label : labels) {
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon())
            continue;
        // A label's own position is relative to its direct parent, which may lie several levels
        // below the page. mapTo brings the corner into page coordinates so that it can be compared
        // with the page's rectangle.
        const QRect inPage(label->mapTo(&page, QPoint(0, 0)), label->size());
        QVERIFY2(page.rect().contains(inPage), qPrintable(label->text()));
        auto *owner = qobject_cast<KiteIconTextButton *>(label->parentWidget());
        // A label counts as a row's text when its direct parent is an icon-text button and that
        // button's parent has an object name that starts with "m_" and ends with "Widget". Both
        // ends must match; a label in any other place, a tab's for instance, has to show its text
        // whole.
        const bool row = owner && owner->parentWidget()
                         && owner->parentWidget()->objectName().endsWith(QLatin1String("Widget"))
                         && owner->parentWidget()->objectName().startsWith(QLatin1String("m_"));
        if (!row)
            QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->text()));
    }
    if (QWidget *panel = page.findChild<QWidget *>(QStringLiteral("NxSDKLaunchContentWidget_m_leftPanel"))) {
        for (QWidget *child : panel->findChildren<QWidget *>()) {
            // QRect::contains answers false for a null rectangle, so a visible child collapsed to
            // 0 x 0 would fail although it covers nothing.
            if (!child->isVisible() || child->width() == 0)
                continue;
            const QRect inPanel(child->mapTo(panel, QPoint(0, 0)), child->size());
            QVERIFY2(panel->rect().contains(inPanel), qPrintable(child->objectName()));
        }
    }
}

} // namespace

namespace shots {

// Sky, sun, hills and word are placed and sized by fractions of the size, so the scene looks alike
// at 1280 x 612 for the page and at 1280 x 720 for the strip. Only the lights keep a fixed radius
// of 9 pixels.
QImage landscape(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0.0, QColor(0x1B, 0x2A, 0x4A));
    sky.setColorAt(0.55, QColor(0xC8, 0x6B, 0x3C));
    sky.setColorAt(1.0, QColor(0x2B, 0x1A, 0x12));
    painter.fillRect(image.rect(), sky);
    QRadialGradient sun(size.width() * 0.7, size.height() * 0.55, size.height() * 0.18);
    sun.setColorAt(0, QColor(0xFF, 0xE3, 0x9A));
    // The outer stop is the same yellow with alpha 0, so the glow fades without turning dark.
    // Beyond the radius the gradient goes on with this last, invisible colour, which is why
    // filling the whole picture leaves the sky around the sun as it was.
    sun.setColorAt(1, QColor(0xFF, 0xE3, 0x9A, 0));
    painter.fillRect(image.rect(), sun);
    const int w = size.width();
    const int h = size.height();
    QPainterPath hills;
    hills.moveTo(0, h * 0.72);
    hills.cubicTo(w * 0.25, h * 0.58, w * 0.45, h * 0.86, w * 0.7, h * 0.7);
    hills.cubicTo(w * 0.85, h * 0.62, w * 0.95, h * 0.74, w, h * 0.7);
    // The two lines take the outline down to the lower corners; fillPath closes the left side by
    // itself.
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    painter.fillPath(hills, QColor(0x24, 0x30, 0x2A));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        // Steps of 47 degrees give neighbouring lights clearly different hues: light 7 has 329,
        // light 8 has 376 - 360 = 16. The lights cycle through three rows. At a height of 720
        // these lie at about 619, 655 and 691, so the lowest row is behind the bottom strip, which
        // starts at 664.
        painter.setBrush(QColor::fromHsv((i * 47) % 360, 160, 255));
        painter.drawEllipse(QPointF(w * (0.05 + 0.07 * i), h * (0.86 + 0.05 * (i % 3))), 9, 9);
    }
    // A word across the bottom bar's upper edge: sharp above it, blurred behind it.
    QFont font;
    // Whole-number division: 720 gives 90 pixels and 612 gives 76. A height under 8 would give 0,
    // which QFont does not accept.
    font.setPixelSize(h / 8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xF4, 0xF1, 0xEA));
    // At a height of 720 the text box starts at 597 and is 120 high, so the word is centred at
    // about 657 and the strip's edge at 664 cuts through it.
    painter.drawText(QRect(0, int(h * 0.83), w, h / 6), Qt::AlignCenter, QStringLiteral("VELDMARK"));
    painter.end();
    return image;
}

// The frame belongs to parent, and the caller must not delete it.
BackdropBlurFrame *bottomBarFrame(QWidget *parent, const QRect &geometry)
{
    auto *frame = new BackdropBlurFrame(parent);
    frame->setGeometry(geometry);
    frame->SetBorderRadius(kite_components::BorderRadiusParams{0, 0, 10, 10});
    frame->setBlurRadius(2);
    QLinearGradient tint(0, 0, 0, 1);
    // In object mode the gradient's 0 to 1 stands for the full height of what is painted, so the
    // tint fits any geometry. Without it the whole change of colour would happen within the first
    // pixel. The alpha of 204 is 80 %, which leaves a fifth of the blurred picture visible.
    tint.setCoordinateMode(QGradient::ObjectMode);
    tint.setColorAt(0, QColor(18, 18, 18, 204));
    tint.setColorAt(1, QColor(51, 51, 51, 204));
    frame->setOverlayGradient(tint);
    return frame;
}

// At the area's full width of 400 a 2:1 picture is only 200 high, 100 short of the area, so the
// shot shows how the widget deals with the rest.
void backgroundLetterbox()
{
    // A 4:3 area (400x300) inside the default 8 pixel shadow.
    QVERIFY(screens::save(paintedBackground(QSize(416, 316), twoToOneFrame()),
                          QStringLiteral("background_letterbox")));
}

// A null image stands for the missing frame. The size is that of the letterbox shot, so the two
// can be compared directly.
void backgroundNoFrame()
{
    QVERIFY(screens::save(paintedBackground(QSize(416, 316), QImage()),
                          QStringLiteral("background_no_frame")));
}

// The order of the locals matters. They are destroyed in reverse, so the window and the page in it
// go first, then the request source the page points to, and the language is put back last.
void homePage(const QString &language, bool carousel, bool texts, const QString &name, const QString &dir)
{
    screens::setLanguage(language);
    // The guard also runs when a failed check returns early, so the next shot does not inherit
    // this language.
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    RecordingEventSink events; // the banner's exposure stays here
    MainWindowCallLog log;
    RecordingRequestSource client(log);
    if (carousel) {
        // A carousel item names its picture by file path, so the banners are written to dir before
        // the items are made.
        const QString first = QDir(dir).filePath(QStringLiteral("banner_festival.png"));
        const QString second = QDir(dir).filePath(QStringLiteral("banner_update.png"));
        QVERIFY(bannerPicture(QColor(0x2A, 0x3F, 0x8C), QColor(0xC8, 0x5A, 0x3C), QStringLiteral("WINTER FESTIVAL")).save(first));
        QVERIFY(bannerPicture(QColor(0x1E, 0x6A, 0x5A), QColor(0x3A, 0x2A, 0x6A), QStringLiteral("UPDATE 1.4")).save(second));
        CarouselItem festival;
        festival.local = first;
        festival.link = QStringLiteral("https://news.example.test/festival");
        CarouselItem update = festival;
        update.local = second;
        // Three items from two pictures, the first one used again at the end. All of them carry
        // the festival link, as the second item starts as a copy of the first.
        client.setCarouselItems(language, {festival, update, festival});
    }
    if (texts) {
        const HomeTexts lists = homeTexts(language);
        // The lists are stored under the same language the page is created with below. Without
        // texts nothing is set.
        client.setActives(language, lists.actives);
        client.setAnnouncements(language, lists.announcements);
        client.setInfos(language, lists.infos);
    }

    // The page where the main window holds it: 1280 x 612 between the top and the bottom bar,
    // over the window's background picture.
    KiteShadowFrame window(QStringLiteral("home_page_window"));
    window.SetContentFixedSize(1280, 612);
    KiteFrame *content = window.GetShadowContentFrame();
    content->SetBackgroundImage(landscape(QSize(1280, 612)));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new NxSDKLaunchContentWidget(language, std::make_shared<ContentPageNeighbours>(processServices()), &client, content);
    layout->addWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The deferred relayout and the panel's fresh blur.
    QCoreApplication::processEvents();
    // processEvents handles what is queued already; the short wait keeps the event loop running
    // for work that is queued or timed later.
    QTest::qWait(50);
    verifyHomePage(*page);
    QVERIFY(screens::save(screens::pictureOf(window), name));
}

void bottomBar()
{
    // The bottom band of the main window: the blurred, tinted frame and the strip in it.
    KiteShadowFrame window(QStringLiteral("bottom_bar_window"));
    window.SetContentFixedSize(1280, 120);
    KiteFrame *content = window.GetShadowContentFrame();
    // The lowest 120 rows of a full 720 high window, so the strip lies over the part of the scene
    // it would cover there.
    QImage background = landscape(QSize(1280, 720)).copy(0, 600, 1280, 120);
    content->SetBackgroundImage(background);
    // 64 + 56 = 120: the strip rests on the lower edge and leaves 64 sharp rows above it for
    // comparison.
    BackdropBlurFrame *frame = bottomBarFrame(content, QRect(0, 64, 1280, 56));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new GameBottomBarWidget(frame);
    bar->setLogoSize(QSize(40, 40));
    bar->setLogoPath(QStringLiteral(":/images/imgs/topbar/AppIco.png"));
    bar->setGameIcon(QStringLiteral(":/images/imgs/contents/bottom_game_icon_showthumbpic.png"));
    bar->setGameName(QStringLiteral("Veldmark"));
    bar->SetBorderRadius(kite_components::BorderRadiusParams{0, 0, 10, 10});
    frameLayout->addWidget(bar);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The position is relative to the frame, so this holds only while the layout's margins are
    // zero and the bar fills the frame.
    QCOMPARE(bar->geometry(), QRect(0, 0, 1280, 56));
    // The logo area is centred in the bar: 616 + 24 = 640, half of 1280, and 4 + 24 = 28, half of
    // 56. Its side of 48 is the logo's 40 with 4 pixels on each side.
    QCOMPARE(bar->logoArea(), QRect(616, 4, 48, 48));
    QVERIFY(screens::save(screens::pictureOf(window), QStringLiteral("bottom_bar")));
}

} // namespace shots

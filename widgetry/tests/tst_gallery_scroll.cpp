// Renders the scroll area with its overlay bars and the menu offscreen, checks a few pixels of
// each against the colours they were given, and writes the pictures to VELDMARK_GALLERY_DIR.
#include "KiteFrame.h"
#include "KiteScrollArea.h"
#include "KiteScrollBar.h"
#include "KiteStyleManager.h"
#include "GalleryShots.h"

#include <QApplication>
#include <QEnterEvent>
#include <QScrollBar>
#include <QTest>

using namespace kite_components;
using namespace gallery;

class tst_GalleryScroll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scrollArea();
    void chromeBackground();
};

void tst_GalleryScroll::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_GalleryScroll::scrollArea()
{
    KiteScrollArea area;
    area.SetChromeBackgroundColorParams(QStringLiteral("#151515"));
    area.SetScrollBarBackgroundColorParams(QStringLiteral("#404040"));
    area.SetScrollBarHandleColorParams(QStringLiteral("#E8BF68"));
    area.SetScrollBarHandleHoverColorParams(QStringLiteral("#FED171"));
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new KiteFrame;
    content->SetBackgroundColorParams(QStringLiteral("#2A2214"));
    content->resize(900, 600);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.verticalScrollBar()->setValue(200);
    KiteScrollBar *vertical = nullptr;
    for (KiteScrollBar *bar : area.findChildren<KiteScrollBar *>()) {
        if (bar->orientation() == Qt::Vertical)
            vertical = bar;
    }
    QVERIFY(vertical);
    const QImage image = shoot(area, QStringLiteral("scroll_area"));
    const qreal dpr = area.devicePixelRatio();
    const QPoint handle = vertical->mapTo(&area, vertical->HandleRect().center()) * dpr;
    VERIFY_COLOUR(image, handle.x(), handle.y(), QColor(0xE8, 0xBF, 0x68));
    const QPoint groove = vertical->mapTo(&area, QPoint(4, 4)) * dpr;
    VERIFY_COLOUR(image, groove.x(), groove.y(), QColor(0x40, 0x40, 0x40));
    VERIFY_COLOUR(image, 100 * dpr, 100 * dpr, QColor(0x2A, 0x22, 0x14)); // content under it
    VERIFY_COLOUR(image, 296 * dpr, 100 * dpr, QColor(0x2A, 0x22, 0x14)); // the offset band
    const QPoint bottom = QPoint(150, 194) * dpr;                         // horizontal bar
    VERIFY_COLOUR(image, bottom.x(), bottom.y(), QColor(0x40, 0x40, 0x40));
    VERIFY_COLOUR(image, 20 * dpr, 194 * dpr, QColor(0xE8, 0xBF, 0x68));

    QEnterEvent enter(QPointF(4, 4), vertical->mapToGlobal(QPointF(4, 4)),
                      vertical->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(vertical, &enter);
    const QImage hovered = shoot(area, QStringLiteral("scroll_area_hover"));
    VERIFY_COLOUR(hovered, handle.x(), handle.y(), QColor(0xFE, 0xD1, 0x71));
}

void tst_GalleryScroll::chromeBackground()
{
    KiteScrollArea area;
    area.SetChromeBackgroundColorParams(QStringLiteral("#7A1F1F"));
    auto *content = new KiteFrame;
    content->SetBackgroundColorParams(QStringLiteral("#FFFFFF"));
    content->resize(100, 80);
    area.setWidget(content);
    area.resize(200, 150);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    const QImage image = shoot(area, QStringLiteral("scroll_area_chrome"));
    const qreal dpr = area.devicePixelRatio();
    VERIFY_COLOUR(image, 50 * dpr, 40 * dpr, QColor(0xFF, 0xFF, 0xFF));
    VERIFY_COLOUR(image, 150 * dpr, 120 * dpr, QColor(0x7A, 0x1F, 0x1F)); // beside the content
}

QTEST_MAIN(tst_GalleryScroll)
#include "tst_gallery_scroll.moc"

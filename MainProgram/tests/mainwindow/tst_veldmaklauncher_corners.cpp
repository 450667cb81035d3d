// The main window's corners on a real X server without a compositing manager: the window is
// square there, and what the screen shows in its corners is what lies next to them, not the
// background peeking out from under a rounded bar.
#include "LauncherWindowKit.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

class TestVeldmakLauncherCorners : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void squareCornersShowTheBar_data();
    void squareCornersShowTheBar();
};

void TestVeldmakLauncherCorners::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LauncherWindowKit::prepareProcess();
}

void TestVeldmakLauncherCorners::squareCornersShowTheBar_data()
{
    QTest::addColumn<bool>("left");
    QTest::newRow("bottom left") << true;
    QTest::newRow("bottom right") << false;
}

void TestVeldmakLauncherCorners::squareCornersShowTheBar()
{
    QFETCH(bool, left);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // A bright background, so that any of it showing in the bar's corners stands out.
    QWidget *video = kit.views().videoView();
    QPalette white = video->palette();
    white.setColor(QPalette::Window, Qt::white);
    video->setPalette(white);
    video->setAutoFillBackground(true);
    window->move(40, 40);
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QCOMPARE(window->GetLayoutMargins(), QMargins());
    QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(window->frameGeometry()));

    // The corner pixel and the bar's pixel a little way in along the same bottom row.
    const QPoint corner = window->mapToGlobal(QPoint(left ? 0 : window->width() - 1, window->height() - 1));
    const QPoint inside = corner + QPoint(left ? 20 : -20, 0);
    const auto shown = [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return std::pair{shot.pixelColor(corner), shot.pixelColor(inside)};
    };
    QTRY_VERIFY(shown().second.isValid() && shown().second != QColor(Qt::white));
    const auto [cornerColour, insideColour] = shown();
    QVERIFY2(cornerColour == insideColour,
             qPrintable(cornerColour.name() + QStringLiteral(" in the corner, ") + insideColour.name() +
                        QStringLiteral(" beside it")));
}

QTEST_MAIN(TestVeldmakLauncherCorners)
#include "tst_veldmaklauncher_corners.moc"

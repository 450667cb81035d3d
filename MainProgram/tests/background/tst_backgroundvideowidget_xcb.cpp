#include "Background/BackgroundVideoWidget.h"

#include <QApplication>
#include <QTest>

// On a real X server with Mesa's software renderer: a frame handed in reaches the framebuffer.
class tst_BackgroundVideoWidgetXcb : public QObject
{
    Q_OBJECT

private slots:
    void frameReachesFramebuffer()
    {
        QWidget window;
        window.resize(320, 240);
        auto *widget = new BackgroundVideoWidget(&window);
        widget->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(QColor(200, 40, 120));
        widget->onFrame(frame);
        QTRY_COMPARE(widget->grabFramebuffer().pixelColor(160, 120), QColor(200, 40, 120));
    }
};

QTEST_MAIN(tst_BackgroundVideoWidgetXcb)
#include "tst_backgroundvideowidget_xcb.moc"

#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Content/contentmodel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// On a real X server with Mesa's software renderer. The framebuffer holding a frame is not
// enough: what counts is what the X screen shows, so these tests also read the screen itself.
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

    void shownOnScreen_data()
    {
        QTest::addColumn<bool>("still");
        QTest::newRow("video frame") << false;
        QTest::newRow("still picture") << true;
    }

    // A frameless top-level window, as the main window is, with the background filling it.
    void shownOnScreen()
    {
        QFETCH(bool, still);
        const QColor colour(200, 40, 120);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(100, 100, 400, 300);
        auto *widget = new BackgroundVideoWidget(&window);
        widget->setGeometry(window.rect());
        // Something else in the window repaints now and then, as the pages over the
        // background do.
        auto *label = new QWidget(&window);
        label->setGeometry(10, 10, 20, 20);
        label->setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTemporaryDir dir;
        BackgroundMediaController controller;
        if (still) {
            QImage picture(80, 60, QImage::Format_RGB32);
            picture.fill(colour);
            const QString path = dir.filePath(QStringLiteral("still.png"));
            QVERIFY(picture.save(path));
            controller.SetVideoWidget(widget);
            MainThumbnail record;
            record.local = path;
            controller.SetSource(record, QStringLiteral("t1"));
        } else {
            QImage frame(64, 48, QImage::Format_RGB32);
            frame.fill(colour);
            widget->onFrame(frame);
        }
        QTRY_COMPARE(widget->grabFramebuffer().pixelColor(200, 150), colour);
        for (int i = 0; i < 5; ++i) {
            label->update();
            QTest::qWait(20);
        }
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        const auto screenColour = [&] {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return shot.pixelColor(centre);
        };
        QTRY_COMPARE(screenColour(), colour);
        if (still)
            return;
        // The next frame of the video replaces it on the screen too.
        const QColor next(30, 160, 90);
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(next);
        widget->onFrame(frame);
        QTRY_COMPARE(screenColour(), next);
    }
};

QTEST_MAIN(tst_BackgroundVideoWidgetXcb)
#include "tst_backgroundvideowidget_xcb.moc"

// The download panel offscreen: its size and speed texts, the percentage and the bar, the time
// text after a language change, and where the game panel places it above the status button.
#include "Game/View/downloadinfowidget.h"
#include "Game/View/gamecontrollerwidget.h"

#include "KiteLabel.h"
#include "KiteProgressBar.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "GamePanelFixture.h"


#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kite_components::KiteLabel;
using kite_components::KiteProgressBar;

namespace {

// The name must be the object name of an existing KiteLabel anywhere below the widget, because the
// found pointer is used at once.
QString textOf(QWidget &widget, const QString &name)
{
    return widget.findChild<KiteLabel *>(name)->GetText();
}

// Builds the expected text from the same catalogue the widget uses, so the tests don't depend on
// the English wording. The argument replaces %1; an empty one just removes the placeholder.
QString translated(const QString &key, const QString &argument)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global")).arg(argument);
}

} // namespace

// Each test builds its own widget and reads the results back through the child labels by object
// name, so no test depends on the state another one left. Only the program folder is shared.
class TestDownloadInfoWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatSize_data();
    void formatSize();
    void speed_data();
    void speed();
    void completedCapsBelowHundred();
    void noTotalKeepsPercentage();
    void sizeLabels();
    void timeText();
    void placement_data();
    void placement();

private:
    QTemporaryDir m_programDir;
};

void TestDownloadInfoWidget::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    // The settings beside the program live in the test's folder.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    // Has to run before a widget is built: timeText expects the time label to be translated
    // straight after construction.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// The rows sit on both sides of each unit border. Steps are 1024, plain bytes have no decimals and
// the larger units have two.
void TestDownloadInfoWidget::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.00 KB";
    QTest::newRow("1536") << qint64(1536) << "1.50 KB";
    // The unit is chosen from the raw byte count before rounding: 1048575 is below 1048576, so it
    // stays in KB, and 1023.999 then rounds to 1024.00.
    QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
    QTest::newRow("1.25 GiB") << qint64(1342177280) << "1.25 GB";
    // GB is the largest unit, so 5 TiB becomes 5 * 1024 = 5120 GB. The cast on the first factor
    // keeps the whole product in 64 bits.
    QTest::newRow("5 TiB in GB") << qint64(5) * 1024 * 1073741824 << "5120.00 GB";
}

void TestDownloadInfoWidget::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DownloadInfoWidget::formatSize(bytes), text);
}

void TestDownloadInfoWidget::speed_data()
{
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B/s";
    QTest::newRow("1023") << qint64(1023) << "1023 B/s";
    QTest::newRow("1536") << qint64(1536) << "1.50 KB/s";
    QTest::newRow("3 MiB") << qint64(3 * 1048576) << "3.00 MB/s";
    // The cast has to sit on the first factor here, as 2 * 1073741824 is one more than a 32-bit
    // int can hold. The product in the row above still fits.
    QTest::newRow("2 GiB") << qint64(2) * 1073741824 << "2.00 GB/s";
}

void TestDownloadInfoWidget::speed()
{
    QFETCH(qint64, speed);
    QFETCH(QString, text);
    DownloadInfoWidget widget;
    // The text from construction has another form than setSpeed(0) gives, "0MB/s" against "0 B/s",
    // so the row for zero also proves that the setter replaces it.
    QCOMPARE(textOf(widget, QStringLiteral("m_speedLabel")), QStringLiteral("0MB/s"));
    widget.setSpeed(speed);
    QCOMPARE(textOf(widget, QStringLiteral("m_speedLabel")), text);
}

// 4000 of 4000 would be 100%, but label and bar stop at 99.9. The cap also holds when more than
// the total has arrived: 4567 of 4000 would be 114.18%.
void TestDownloadInfoWidget::completedCapsBelowHundred()
{
    DownloadInfoWidget widget;
    widget.setTotalSize(4000);
    widget.setDownloadedSize(4000);
    QCOMPARE(textOf(widget, QStringLiteral("DownloadInfoWidget_m_progressLabel")), QStringLiteral("99.90%"));
    auto *bar = widget.findChild<KiteProgressBar *>(QStringLiteral("DownloadInfoWidget_ProgressBar"));
    QCOMPARE(bar->DoubleValue(), 99.9);
    widget.setDownloadedSize(4567);
    QCOMPARE(textOf(widget, QStringLiteral("DownloadInfoWidget_m_progressLabel")), QStringLiteral("99.90%"));
    widget.setTotalSize(10000);
    // The same size is sent again after the new total, so the check doesn't rely on setTotalSize
    // refreshing the percentage by itself: 4567 / 10000 gives 45.67%.
    widget.setDownloadedSize(4567);
    QCOMPARE(textOf(widget, QStringLiteral("DownloadInfoWidget_m_progressLabel")), QStringLiteral("45.67%"));
    QCOMPARE(bar->DoubleValue(), 45.67);
}

// A total of zero can't be divided by, so the last percentage stays: 250 of 1000 gives 25%, and
// 2048 of 0 leaves it there while both size labels still follow the new values.
void TestDownloadInfoWidget::noTotalKeepsPercentage()
{
    DownloadInfoWidget widget;
    auto *bar = widget.findChild<KiteProgressBar *>(QStringLiteral("DownloadInfoWidget_ProgressBar"));
    QCOMPARE(textOf(widget, QStringLiteral("DownloadInfoWidget_m_progressLabel")), QStringLiteral("0.00%"));
    widget.setTotalSize(1000);
    widget.setDownloadedSize(250);
    widget.setTotalSize(0);
    widget.setDownloadedSize(2048);
    QCOMPARE(textOf(widget, QStringLiteral("m_sizeDownloadedLabel")), QStringLiteral("2.00 KB"));
    QCOMPARE(textOf(widget, QStringLiteral("m_sizeTotalLabel")), QStringLiteral("/0 B"));
    QCOMPARE(textOf(widget, QStringLiteral("DownloadInfoWidget_m_progressLabel")), QStringLiteral("25.00%"));
    QCOMPARE(bar->DoubleValue(), 25.0);
}

void TestDownloadInfoWidget::sizeLabels()
{
    DownloadInfoWidget widget;
    // The LL suffix is needed because 3 * 1073741824 doesn't fit a 32-bit int.
    widget.setTotalSize(3 * 1073741824LL);
    widget.setDownloadedSize(1342177280);
    QCOMPARE(textOf(widget, QStringLiteral("m_sizeDownloadedLabel")), QStringLiteral("1.25 GB"));
    QCOMPARE(textOf(widget, QStringLiteral("m_sizeTotalLabel")), QStringLiteral("/3.00 GB"));
}

void TestDownloadInfoWidget::timeText()
{
    DownloadInfoWidget widget;
    const QString key = QStringLiteral("left time:%1");
    QCOMPARE(textOf(widget, QStringLiteral("m_timeLabel")), translated(key, QStringLiteral("24:00:00")));
    // Before the first speed the remembered text is still empty.
    widget.retranslateUi();
    QCOMPARE(textOf(widget, QStringLiteral("m_timeLabel")), translated(key, QString()));
    widget.setLeftTime(QStringLiteral("00:00:01"));
    QCOMPARE(textOf(widget, QStringLiteral("m_timeLabel")), translated(key, QStringLiteral("00:00:01")));
    // The label must be rebuilt from the time last passed to setLeftTime, not from the initial
    // 24:00:00.
    widget.retranslateUi();
    QCOMPARE(textOf(widget, QStringLiteral("m_timeLabel")), translated(key, QStringLiteral("00:00:01")));
}

// Two heights show that the position is worked out from the widget's height and isn't a fixed
// offset.
void TestDownloadInfoWidget::placement_data()
{
    QTest::addColumn<int>("height");
    QTest::newRow("98") << 98;
    QTest::newRow("140") << 140;
}

void TestDownloadInfoWidget::placement()
{
    QFETCH(int, height);
    GamePanelFixture fixture;
    GameControllerWidget &panel = fixture.makePanel();
    fixture.window().show();
    // isVisible() is true only when the ancestors are shown too, so the window has to be up before
    // the checks below.
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
    DownloadInfoWidget *info = panel.downloadInfoWidget();
    info->setFixedHeight(height);
    QVERIFY(info->isHidden());
    emit panel.statusButton()->sigShowDownloadInfo(true);
    QVERIFY(info->isVisible());
    const QPoint button = panel.statusButton()->mapTo(&panel, QPoint(0, 0));
    QCOMPARE(info->x(), button.x());
    // QRect::bottom() is top + height - 1, hence the + 1. With the button at y 300 and a height of
    // 98, the widget starts at 194, bottom() is 291, and 292 is 300 - 8.
    QCOMPARE(info->geometry().bottom() + 1, button.y() - 8);
    emit panel.statusButton()->sigShowDownloadInfo(false);
    QVERIFY(info->isHidden());
}

QTEST_MAIN(TestDownloadInfoWidget)
#include "tst_downloadinfowidget.moc"

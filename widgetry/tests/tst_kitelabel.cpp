/*
 * Checks KiteLabel through its public calls: size hints under wrapping, eliding, padding and fixed
 * sizes, translated text and fonts, icons, and rotation. Qt Test runs the private slots in order
 * of declaration, with initTestCase first, which loads a one-key translation table and selects
 * English. The language and the global thread pool are process-wide state, so the tests that
 * switch language put English back at their end. Most checks read the label straight after a call,
 * while the asynchronous icon and rotation tests turn the event loop to let later work arrive.
 */
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "TestEnvironment.h"

#include "translation/TranslationManager.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kite_components;

namespace {

// The key equals its English text, so only the Chinese and Japanese values can show that a lookup
// took place.
const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<translations version="test">
  <context name="Global">
    <translation key="Start"><en_US>Start</en_US><zh_CN>开始</zh_CN><ja_JP>開始</ja_JP></translation>
  </context>
</translations>
)";

// The square has one solid colour, so the centre pixel is enough to tell which file an icon was
// built from.
QString squareSvg(const QString &colour)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                          "<rect width=\"4\" height=\"4\" fill=\"%1\"/></svg>").arg(colour);
}

// A null image gives an invalid QColor, whose rgb() is black. That matches none of the colours
// expected here, so a polling comparison keeps waiting until an image arrives.
QColor iconCentre(const KiteLabel &label)
{
    const QImage image = label.GetIconImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

const QString kLongText = QStringLiteral(
    "A long line of text that certainly needs far more than two hundred pixels to show in full "
    "and then some more words so it wraps over several lines");

} // namespace

class tst_KiteLabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrapsToMaxWidth();
    void elidesWithoutWrap();
    void oddWidthMadeEven();
    void paddingsAndBorderInSize();
    void followsLanguage();
    void pinnedFamily();
    void iconLabel();
    void asyncLatestRequestWins();
    void rotation();

private:
    // A member rather than a local of initTestCase, so that it lives as long as the test object.
    TestEnvironment m_env;
};

void tst_KiteLabel::initTestCase()
{
    const QString table = m_env.path(QStringLiteral("table.xml"));
    QVERIFY(TestEnvironment::writeFile(table, QByteArray(kTable)));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    TranslationManager::instance()->updateTranslationData(QStringLiteral("t1"), table, false);
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteLabel::wrapsToMaxWidth()
{
    KiteLabel label;
    label.SetWordWrap(true);
    label.SetMaxWidth(200);
    label.SetText(kLongText);
    // Guards the test's premise: if the text fitted into 200 pixels with the font in use, the
    // wrapping checks below would prove nothing.
    QVERIFY(QFontMetricsF(label.GetFont()).horizontalAdvance(kLongText) > 500);
    QCOMPARE(label.sizeHint().width(), 200);
    QVERIFY(label.IsTextWrapped());
    // The font size is never set here, so 12 is the label's default, and the hint must exceed
    // three lines of it.
    QVERIFY(label.sizeHint().height() > 3 * KiteStyleManager::GetLineHeight(12));
    QCOMPARE(label.height(), label.sizeHint().height()); // the height is fixed to the hint
    QCOMPARE(label.GetFont().family(), QStringLiteral("Roboto"));
    QCOMPARE(label.GetFont().pixelSize(), 12);
    QCOMPARE(label.GetFont().hintingPreference(), QFont::PreferNoHinting);
}

void tst_KiteLabel::elidesWithoutWrap()
{
    KiteLabel label;
    label.SetMaxWidth(200);
    label.SetText(kLongText);
    QVERIFY(!label.IsTextWrapped());
    QCOMPARE(label.sizeHint().width(), 200);
    QCOMPARE(label.sizeHint().height(), KiteStyleManager::GetLineHeight(12));
    // The label is never shown, so it is given its hinted size by hand before it is painted.
    label.resize(200, label.sizeHint().height());
    (void)label.grab();
    // Read after grab(), which paints the label without a visible window. The same order is kept
    // for the short text, so each answer belongs to the text just set.
    QVERIFY(!label.IsTextDisplayFull());
    label.SetText(QStringLiteral("short"));
    (void)label.grab();
    QVERIFY(label.IsTextDisplayFull());
    QCOMPARE(label.GetText(), QStringLiteral("short"));
}

void tst_KiteLabel::oddWidthMadeEven()
{
    KiteLabel label;
    label.SetFixedSize(QSize(37, 20));
    // An odd width goes up to the next even number, 37 to 38, while the height of 20 stays.
    QCOMPARE(label.sizeHint(), QSize(38, 20));
}

void tst_KiteLabel::paddingsAndBorderInSize()
{
    KiteLabel label;
    label.SetText(QStringLiteral("Start"));
    const QSize plain = label.sizeHint();
    label.SetContentsPaddings(10, 2, 10, 2);
    label.SetBorderWidth(1);
    label.SetContentsMargins(3, 0, 3, 0);
    // Both sides count: the width grows by 10 + 10 padding, 1 + 1 border and 3 + 3 margin, 28 in
    // all, and the height by 2 + 2 padding and 1 + 1 border, 6 in all.
    QSize expected = plain + QSize(20 + 2 + 6, 4 + 2);
    if (expected.width() % 2)
        expected.rwidth() += 1;
    QCOMPARE(label.sizeHint().height(), expected.height());
    // The plain width may already contain a rounding pixel, so the sum can differ by one from a
    // width that was rounded once at the end.
    QVERIFY(qAbs(label.sizeHint().width() - expected.width()) <= 1);
    // A fixed width replaces the computed one, paddings and border included.
    label.SetFixedWidth(90);
    QCOMPARE(label.sizeHint().width(), 90);
}

void tst_KiteLabel::followsLanguage()
{
    KiteLabel label;
    label.SetText(QStringLiteral("Start"));
    QCOMPARE(label.GetText(), QStringLiteral("Start"));
    QCOMPARE(label.GetDrawTextOffSet(), 0.0f);
    // The style manager chooses the font and the translation manager the text, so both are
    // switched. SetText is not called again: the label has to pick up the change itself.
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("zh_CN"));
    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    QCOMPARE(label.GetText(), QStringLiteral("开始"));
    QCOMPARE(label.GetDrawTextOffSet(), -1.0f); // one pixel higher for Chinese
    const QString cjk = KiteStyleManager::Instance()->fontFamilyForLang("zh_CN", QFont::Normal);
    // The family is compared only when the style manager names one for Chinese; the text and
    // offset checks hold either way.
    if (!cjk.isEmpty())
        QCOMPARE(label.GetFont().family(), cjk);
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    TranslationManager::instance()->setCurrentLanguage(en_US);
    QCOMPARE(label.GetText(), QStringLiteral("Start"));
    QCOMPARE(label.GetDrawTextOffSet(), 0.0f);
    QCOMPARE(label.GetFont().family(), QStringLiteral("Roboto"));
}

void tst_KiteLabel::pinnedFamily()
{
    KiteLabel label;
    label.setFixedFontFamily(QStringLiteral("en_US"));
    label.SetText(QStringLiteral("Start"));
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("ja_JP"));
    TranslationManager::instance()->setCurrentLanguage(ja_JP);
    // The text still follows the language although the font family is pinned to the English one.
    QCOMPARE(label.GetText(), QStringLiteral("開始"));
    QCOMPARE(label.GetFont().family(), QStringLiteral("Roboto"));
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    TranslationManager::instance()->setCurrentLanguage(en_US);
}

void tst_KiteLabel::iconLabel()
{
    KiteLabel label;
    IconParams params;
    params.icon_path_ = QStringLiteral(":/kite_components/svgs/toast.svg");
    params.size_ = QSize(16, 16);
    params.color_params_ = QStringLiteral("#71FF5A");
    label.SetIconParams(params);
    QVERIFY(label.IsIcon());
    QCOMPARE(label.GetBaseIconSize(), QSize(16, 16));
    QCOMPARE(label.size(), QSize(16, 16)); // an icon label fixes its size to the hint
    QCOMPARE(iconCentre(label).rgb(), QColor(0x71, 0xFF, 0x5A).rgb());
    // Invalid parameters leave the previous image in place.
    label.SetIconPath(QStringLiteral("/nonexistent/icon.svg"));
    QCOMPARE(iconCentre(label).rgb(), QColor(0x71, 0xFF, 0x5A).rgb());
}

void tst_KiteLabel::asyncLatestRequestWins()
{
    // The slow build occupies a pool thread while it blocks, so on a machine with a single thread
    // the fast build would never start.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    QTemporaryDir dir;
    // The first icon is a pipe: its build blocks until the test writes it, so the earlier
    // request deterministically finishes after the later one.
    const QString slow = dir.filePath(QStringLiteral("slow.svg"));
    QCOMPARE(::mkfifo(QFile::encodeName(slow).constData(), 0600), 0);
    const QString fast = dir.filePath(QStringLiteral("fast.svg"));
    QVERIFY(TestEnvironment::writeFile(fast, squareSvg(QStringLiteral("#00FF00")).toUtf8()));

    // Whatever happens below, the blocked build is released before the test returns.
    struct Release
    {
        QString path;
        // Locals are destroyed in reverse order, so this runs after the window is gone and before
        // the temporary directory is removed.
        ~Release()
        {
            // Non-blocking: when the build already read the pipe there is no reader any more.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            // Opening succeeds only while a reader waits on the pipe. Closing it unwritten gives
            // that reader end of file, which lets waitForDone() return.
            if (fd >= 0)
                ::close(fd);
            QThreadPool::globalInstance()->waitForDone();
        }
    } release{slow};

    QWidget window;
    auto *label = new KiteLabel(&window);
    label->SetAsyncLoadIcon(true);
    label->SetBaseIconSize(8, 8);
    window.show();
    label->SetIconPath(slow);
    label->SetIconPath(fast);
    QTRY_COMPARE(iconCentre(*label).rgb(), QColor(Qt::green).rgb());

    QFile pipe(slow);
    // Opening for writing meets the build that is waiting to read, and the red icon then completes
    // as the older request.
    QVERIFY(pipe.open(QIODevice::WriteOnly));
    pipe.write(squareSvg(QStringLiteral("#FF0000")).toUtf8());
    pipe.close();
    QThreadPool::globalInstance()->waitForDone();
    // The finished build may hand its result over as a queued event, so events are delivered
    // before checking that red did not replace green.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(iconCentre(*label).rgb(), QColor(Qt::green).rgb());
}

void tst_KiteLabel::rotation()
{
    KiteLabel label;
    label.SetRotate(true);
    QVERIFY(label.IsRotating());
    // Counts the timers owned by the label, which reveals one left behind by a restart or a stop.
    const auto timers = [&label] { return label.findChildren<QTimer *>().size(); };
    QCOMPARE(timers(), 1);
    QTRY_VERIFY(label.GetRotateAngle() >= 20);
    label.SetRotate(true); // still one timer, angle back to 0
    QCOMPARE(timers(), 1);
    // No event loop turns between the restart and this line, so no tick can have moved the angle
    // in the meantime.
    QVERIFY(label.GetRotateAngle() < 20);
    // Called directly to advance the angle without waiting for the timer.
    label.OnRotateTimeout();
    QVERIFY(label.GetRotateAngle() >= 10);
    label.SetRotate(false);
    QVERIFY(!label.IsRotating());
    // Zero right after the call means that the timer is no longer a child at once, not at some
    // later turn of the event loop.
    QCOMPARE(timers(), 0);
    QCOMPARE(label.GetRotateAngle(), 0.0);
}

QTEST_MAIN(tst_KiteLabel)
#include "tst_kitelabel.moc"

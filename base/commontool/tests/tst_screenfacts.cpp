#include "commontool/ScreenFacts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <thread>

namespace {

// What a thread other than the GUI thread (the event tracker's) reads.
template<typename Read>
auto readOnAnotherThread(Read read)
{
    decltype(read()) value{};
    std::thread reader([&] { value = read(); });
    reader.join();
    return value;
}

} // namespace

class TestScreenFacts : public QObject
{
    Q_OBJECT

private slots:
    void anotherThreadReadsWhatTheGuiThreadKeeps();
};

void TestScreenFacts::anotherThreadReadsWhatTheGuiThreadKeeps()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QSize expectedSize = screen->size();
    const QSizeF mm = screen->physicalSize();
    // Inches to one decimal, as events carry them.
    const double expectedDiagonal = std::round(std::hypot(mm.width(), mm.height()) / 25.4 * 10.0) / 10.0;
    QVERIFY(expectedSize.width() > 0);

    // The first read from the other thread only asks the GUI thread to fill the cache.
    readOnAnotherThread([] { return ScreenFacts::resolution(); });
    QTRY_COMPARE(readOnAnotherThread([] { return ScreenFacts::resolution(); }), expectedSize);
    QCOMPARE(qRound(readOnAnotherThread([] { return ScreenFacts::diagonalInches(); }) * 10), qRound(expectedDiagonal * 10));
}

QTEST_MAIN(TestScreenFacts)
#include "tst_screenfacts.moc"

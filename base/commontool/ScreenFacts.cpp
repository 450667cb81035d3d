/*
 * Keeps a copy of the primary screen's size and diagonal that other threads can read without
 * touching QScreen. Reads call install(), which connects the screen signals on the application's
 * thread, directly or through a queued call; each signal then runs refresh(), which rewrites the
 * copy under the mutex.
 */
#include "commontool/ScreenFacts.h"

#include "commontool/MachineFacts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <atomic>

namespace {

// The mutex guards size and diagonal. watched is used by refresh() alone, on the GUI thread, and
// turns null when its screen is destroyed.
struct Cache
{
    QMutex mutex;
    QSize size{0, 0};
    double diagonal = 0.0;
    QPointer<QScreen> watched;
    std::atomic_bool installed{false};
    std::atomic_bool requested{false};
};

Cache &cache()
{
    static Cache c;
    return c;
}

// GUI thread only.
void refresh()
{
    Cache &c = cache();
    QScreen *screen = QGuiApplication::primaryScreen();
    // Connections are moved only when the primary screen has changed; otherwise each refresh would
    // add another pair.
    if (screen != c.watched) {
        if (c.watched)
            QObject::disconnect(c.watched, nullptr, qApp, nullptr);
        c.watched = screen;
        if (screen) {
            QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { refresh(); });
            QObject::connect(screen, &QScreen::physicalSizeChanged, qApp, [] { refresh(); });
        }
    }
    // The screen is read before locking, so readers wait only for the two assignments.
    const QSize size = screen ? screen->size() : QSize(0, 0);
    const double diagonal = screen ? MachineFacts::diagonalInches(screen->physicalSize()) : 0.0;
    QMutexLocker lock(&c.mutex);
    c.size = size;
    c.diagonal = diagonal;
}

void installHere()
{
    Cache &c = cache();
    // The exchange lets one call through, even when a direct install and a queued one both arrive.
    if (c.installed.exchange(true))
        return;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QObject::connect(app, &QGuiApplication::screenAdded, app, [] { refresh(); });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [] { refresh(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [] { refresh(); });
    refresh();
}

} // namespace

void ScreenFacts::install()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || cache().installed)
        return;
    if (QThread::currentThread() == app->thread()) {
        installHere();
        return;
    }
    // Reads from other threads may come often before the application's loop turns; only the first
    // queues an install.
    if (!cache().requested.exchange(true))
        QMetaObject::invokeMethod(app, [] { installHere(); }, Qt::QueuedConnection);
}

QSize ScreenFacts::resolution()
{
    install();
    QMutexLocker lock(&cache().mutex);
    return cache().size;
}

double ScreenFacts::diagonalInches()
{
    install();
    QMutexLocker lock(&cache().mutex);
    return cache().diagonal;
}

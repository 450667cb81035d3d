#include "commontool/OffThreadWait.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

void OffThreadWait::run(const std::function<void()> &work)
{
    const std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop can also end early (the application quits): the work still ends first.
    worker->wait();
}

/*
 * Holds a cross-process lock for the lifetime of one object: the constructor waits a bounded time,
 * the destructor releases, and a failed attempt is just logged, so a caller that needs exclusivity
 * must ask isLocked().
 */
#include "sys_info/UniqueDeviceIdFileGuard.h"

#include "groundkit_settings.h"

#include <QDebug>

namespace {

int lockWaitMs()
{
    bool ok = false;
    // Zero is kept as a valid wait; blank, non-numeric or negative text gives 10000 ms.
    const int value = QString::fromStdString(groundkit::settings::deviceIdLockWaitMs()).trimmed().toInt(&ok);
    return ok && value >= 0 ? value : 10000;
}

} // namespace

QString UniqueDeviceIdFileGuard::lockName()
{
    QString appId = QStringLiteral("VeldmarkLauncherGlobal");
    appId.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("Global\\") + appId + QStringLiteral("_QeUniqueDeviceId_Mutex");
}

UniqueDeviceIdFileGuard::UniqueDeviceIdFileGuard()
    : m_lock(lockName())
{
    const int waitMs = lockWaitMs();
    if (!m_lock.tryLock(waitMs)) {
        if (m_lock.errorString().isEmpty())
            qWarning() << "[DeviceId] file lock busy after" << waitMs << "ms, go on without it";
        else
            qWarning() << "[DeviceId] create file mutex failed:" << m_lock.errorString();
    }
}

UniqueDeviceIdFileGuard::~UniqueDeviceIdFileGuard()
{
    m_lock.unlock();
}

#pragma once

#include "groundkit_global.h"
#include "platform/UserLock.h"

#include <QString>

// Serialises the device-id initialisation between the processes of the machine. It is the
// platform's flock lock with a bounded wait: a lock anyone can take must not let a stuck or
// hostile holder hang every start, so after the wait the initialisation goes on unlocked.
class GROUNDKIT_EXPORT UniqueDeviceIdFileGuard
{
public:
    UniqueDeviceIdFileGuard();
    ~UniqueDeviceIdFileGuard();
    UniqueDeviceIdFileGuard(const UniqueDeviceIdFileGuard &) = delete;
    UniqueDeviceIdFileGuard &operator=(const UniqueDeviceIdFileGuard &) = delete;

    bool isLocked() const { return m_lock.isLocked(); }
    // "Global\<app id>_QeUniqueDeviceId_Mutex", with '/' and '\' in the app id made '_'.
    static QString lockName();

private:
    UserLock m_lock;
};

/*
 * Reads the power source and the charge from sysfs in one pass over the supplies and words them
 * for the log. Each call reads the files afresh and nothing is cached.
 */
#include "PowerSupplyStatus.h"

#include "platform/SysRoot.h"

namespace {

const QString kFolder = QStringLiteral("/sys/class/power_supply");

QString attribute(const QString &supply, const char *name)
{
    return SysRoot::readTrimmed(kFolder + QLatin1Char('/') + supply + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

QString PowerSupplyStatus::text() const
{
    const QString source = onBattery ? QStringLiteral("on battery") : QStringLiteral("on mains");
    return percent < 0 ? source + QStringLiteral(", charge unknown")
                       : source + QStringLiteral(", %1%").arg(percent);
}

PowerSupplyStatus PowerSupplyStatus::fromSysfs()
{
    PowerSupplyStatus status;
    if (!SysRoot::exists(kFolder))
        return status;
    status.known = true;
    bool anyMains = false;
    bool mainsOnline = false;
    QString batteryState;
    for (const QString &supply : SysRoot::entries(kFolder)) {
        const QString type = attribute(supply, "type");
        if (type == QLatin1String("Mains")) {
            anyMains = true;
            // One online mains supply is enough, whatever the others say.
            mainsOnline = mainsOnline || attribute(supply, "online") == QLatin1String("1");
        } else if (type == QLatin1String("Battery") && status.percent < 0) {
            bool ok = false;
            const int capacity = attribute(supply, "capacity").toInt(&ok);
            // An unreadable or out-of-range charge leaves percent at -1, so the next battery is
            // tried and its state replaces this one.
            if (ok && capacity >= 0 && capacity <= 100)
                status.percent = capacity;
            batteryState = attribute(supply, "status");
        }
    }
    // Mains supplies outrank the battery's state: with one online, a discharging battery still
    // counts as on mains. Without any supply batteryState is empty, which also gives mains.
    status.onBattery = anyMains ? !mainsOnline : batteryState == QLatin1String("Discharging");
    return status;
}

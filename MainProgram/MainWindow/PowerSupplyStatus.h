#pragma once

#include <QString>

// The machine's power source and battery charge, as the power-status codes of the main window
// log them: the Linux form of the system's power status. Read from /sys/class/power_supply
// (under VELDMARK_SYSROOT) where no UPower answers.
struct PowerSupplyStatus
{
    // False when nothing could be read: the codes then log their first line only.
    bool known = false;
    // On battery: no mains supply is online (or, without any mains supply, the battery
    // discharges).
    bool onBattery = false;
    // The battery's charge in percent, -1 when there is no battery or it is unknown.
    int percent = -1;

    // "on battery" or "on mains", and the charge when known.
    QString text() const;

    // The status from /sys/class/power_supply: "Mains" supplies' "online", the first "Battery"
    // supply's "capacity" and "status". A machine without any supply runs on mains with no
    // battery; known is false only when the folder cannot be read at all.
    static PowerSupplyStatus fromSysfs();
};

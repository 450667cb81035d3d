// The BIOS record, the machine kind and the system UUID, from the firmware's tables as the
// kernel shows them under /sys.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "commontool/CommonSDKTools.h"
#include "platform/SysRoot.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>


namespace {

const QString kDmiFolder = QStringLiteral("/sys/class/dmi/id");

QString dmiText(const QString &name)
{
    return SysRoot::readTrimmed(kDmiFolder + QLatin1Char('/') + name);
}

// The kernel shows the SMBIOS date as "MM/DD/YYYY"; the rewriting expects "YYYYMMDD".
QString dateDigits(const QString &linuxDate)
{
    // "03/15/2021" becomes "20210315". Text of another form goes back unchanged, and
    // formatBiosDate decides what to do with it.
    static const QRegularExpression form(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const QRegularExpressionMatch match = form.match(linuxDate);
    if (!match.hasMatch())
        return linuxDate;
    return match.captured(3) + match.captured(1) + match.captured(2);
}

QString firmwareMode()
{
    // The more specific path goes first: /sys/firmware is also there on a UEFI machine, so the
    // other order would report "Legacy BIOS" for it.
    if (SysRoot::exists(QStringLiteral("/sys/firmware/efi")))
        return QStringLiteral("UEFI");
    if (SysRoot::exists(QStringLiteral("/sys/firmware")))
        return QStringLiteral("Legacy BIOS");
    return QStringLiteral("Unknown");
}

bool isDesktopChassis(int type)
{
    // This list and the one in isLaptopChassis share no number, so the order of the two tests in
    // GetMachineType does not matter.
    switch (type) {
    case 3: case 4: case 5: case 6: case 7: case 13:
        return true;
    default:
        return false;
    }
}

bool isLaptopChassis(int type)
{
    switch (type) {
    case 8: case 9: case 10: case 14: case 30: case 31: case 32:
        return true;
    default:
        return false;
    }
}

} // namespace

// Does no work and answers true on every call.
bool InitCOMOnce()
{
    return true;
}

// Fills info field by field from the DMI folder. It returns false, with info untouched, only when
// the folder itself cannot be used; a true result does not promise that each field has text.
bool NxSDKTools::GetBiosInfo(BiosInfo &info)
{
    const QFileInfo folder(SysRoot::path(kDmiFolder));
    // Execute permission on a folder is what allows opening the files in it.
    if (!folder.isDir() || !folder.isReadable() || !folder.isExecutable()) {
        qWarning().noquote() << "GetBiosInfo" << kDmiFolder << "failed";
        return false;
    }
    info.manufacturer = dmiText(QStringLiteral("bios_vendor")).toStdWString();
    info.smbiosVersion = dmiText(QStringLiteral("bios_version")).toStdWString();
    // The kernel gives the SMBIOS version alone; the version list of the other form is empty.
    info.version = info.smbiosVersion;
    info.releaseDate = dateDigits(dmiText(QStringLiteral("bios_date"))).toStdWString();
    if (!info.releaseDate.empty())
        info.releaseDate = formatBiosDate(info.releaseDate);
    info.mode = firmwareMode().toStdWString();
    return true;
}

NxSDKTools::BiosInfo NxSDKTools::cachedBiosInfo()
{
    // Read once, on the first call, and kept until the process ends. The result of GetBiosInfo is
    // not looked at, so a failed first read is kept too, as an unfilled record.
    static const BiosInfo info = [] {
        BiosInfo read;
        GetBiosInfo(read);
        return read;
    }();
    return info;
}

QString NxSDKTools::biosInfoJson()
{
    const BiosInfo info = cachedBiosInfo();
    const QJsonObject object{{QStringLiteral("bios_date"), QString::fromStdWString(info.releaseDate)},
                             {QStringLiteral("bios_mode"), QString::fromStdWString(info.mode)},
                             {QStringLiteral("bios_version"), QString::fromStdWString(info.version)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Turns "20210305" into "2021/3/5". Characters after the eighth are ignored, while a shorter text
// or one without eight leading digits comes back as it is.
std::wstring NxSDKTools::formatBiosDate(const std::wstring &date)
{
    if (date.size() < 8)
        return date;
    // Also protects the conversion below: stoi throws on text that does not start with a number.
    for (std::size_t i = 0; i < 8; ++i) {
        if (date[i] < L'0' || date[i] > L'9')
            return date;
    }
    const auto number = [&date](std::size_t from, std::size_t count) {
        // Going through an integer drops the leading zeros of month and day.
        return std::to_wstring(std::stoi(date.substr(from, count)));
    };
    return number(0, 4) + L"/" + number(4, 2) + L"/" + number(6, 2);
}

NxSDKTools::MachineType NxSDKTools::GetMachineType()
{
    const QString text = dmiText(QStringLiteral("chassis_type"));
    bool ok = false;
    const int type = text.toInt(&ok);
    // Empty text fails the conversion too, so a chassis type that cannot be read ends up here and
    // not as type 0.
    if (!ok) {
        qWarning().noquote() << "GetMachineType" << kDmiFolder + QStringLiteral("/chassis_type") << "failed";
        return MachineType::Undetermined;
    }
    if (isDesktopChassis(type))
        return MachineType::Desktop;
    if (isLaptopChassis(type))
        return MachineType::Laptop;
    return MachineType::Undetermined;
}

QString NxSDKTools::machineTypeText()
{
    switch (GetMachineType()) {
    case MachineType::Desktop:
        return QStringLiteral("Desktop");
    case MachineType::Laptop:
        return QStringLiteral("Laptop");
    default:
        return QStringLiteral("Unknown");
    }
}

QString NxSDKTools::deviceRoleText()
{
    // Keeps the first answer for the life of the process, whereas machineTypeText reads the
    // chassis type anew on each call.
    static const QString text = machineTypeText();
    return text;
}

std::wstring NxSDKTools::GetSystemUUID()
{
    // Linux normally lets only root read product_uuid, so an ordinary user's process needs the
    // machine GUID as a fallback.
    QString uuid = dmiText(QStringLiteral("product_uuid"));
    if (uuid.isEmpty())
        uuid = CommonSDKTools::readMachineGuid();
    return uuid.toStdWString();
}

QString NxSDKTools::boardUuid()
{
    // Settled on the first call and never empty: with no identifier at all, callers get
    // "INVALID-UUID" until the process ends.
    static const QString uuid = [] {
        const QString read = QString::fromStdWString(GetSystemUUID());
        return read.isEmpty() ? QStringLiteral("INVALID-UUID") : read;
    }();
    return uuid;
}

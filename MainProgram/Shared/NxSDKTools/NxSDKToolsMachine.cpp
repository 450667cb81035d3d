// Memory, the processor's name, the game's runtime check with its version comparison, and the
// build's environment.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "LauncherConstants.h"
#include "commontool/CommonSDKTools.h"
#include "platform/RegistryStore.h"
#include "platform/SysRoot.h"
#include "sys_info/ProcFacts.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kRuntimeKey = QStringLiteral("SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\");
const QString kRequiredRuntime = QStringLiteral("14.38.33130.0");
// The runtime's version was read into a buffer of 128 bytes of wide characters.
constexpr int kLongestRuntimeVersion = 63;
// The user part of the x86-64 address space (47 bits).
constexpr quint64 kUserAddressSpace = quint64(1) << 47;

// The file's bytes; code is the errno of a failed open or read, else 0.
QByteArray readWholeFile(const QString &path, int *code)
{
    *code = 0;
    // O_CLOEXEC keeps the descriptor out of a program that another thread may start while the file
    // is open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *code = errno;
        return QByteArray();
    }
    QByteArray data;
    char buffer[8192];
    // Reads to the end of the file instead of asking for its size, since files under /proc
    // commonly report a size of 0. A read interrupted by a signal (EINTR) is tried again; another
    // error ends the loop with its errno in code, and the bytes gathered so far are still
    // returned.
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            data.append(buffer, count);
        } else if (count == 0 || errno != EINTR) {
            if (count < 0)
                *code = errno;
            break;
        }
    }
    ::close(fd);
    return data;
}

quint64 bytesOf(const QByteArray &text, const char *key)
{
    const qint64 value = ProcFacts::kilobyteField(text, QByteArray(key));
    // A result below zero becomes 0, so the cast cannot turn it into a huge unsigned count.
    return value > 0 ? quint64(value) : 0;
}

// The process's address-space limit and what it has not mapped yet.
void fillVirtual(NxSDKTools::SystemMemory &memory)
{
    struct rlimit limit;
    // The full user address space is the starting value, and a finite RLIMIT_AS can only lower it:
    // a limit of 4 GiB gives 4 GiB, one above 2^47 still gives 2^47.
    memory.totalVirtual = kUserAddressSpace;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        memory.totalVirtual = qMin<quint64>(limit.rlim_cur, kUserAddressSpace);
    const quint64 used = bytesOf(SysRoot::read(QStringLiteral("/proc/self/status")), "VmSize");
    // The counts are unsigned, so usage at or above the total must give 0 here; a plain
    // subtraction would wrap around.
    memory.availableVirtual = used < memory.totalVirtual ? memory.totalVirtual - used : 0;
}

// Lets versions of unequal length be compared: "14.38" has no index 2, which reads as 0. A part
// that is not a plain number, or is too large for an int, also counts as 0.
int versionPart(const QStringList &parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const int value = parts.at(index).toInt(&ok, 10);
    return ok ? value : 0;
}

// A case-sensitive substring test, so one name can satisfy several of the checks built on it:
// "test_dev" would answer true for both isTestEnv and envNameHasDev.
bool environmentHas(const char *text)
{
    return QLatin1String(launcher::kBuildEnvironment).contains(QLatin1String(text));
}

} // namespace

NxSDKTools::SystemMemory NxSDKTools::GetSystemMemoryInfo()
{
    SystemMemory memory;
    int code = 0;
    const QByteArray text = readWholeFile(SysRoot::path(QStringLiteral("/proc/meminfo")), &code);
    if (code != 0) {
        qWarning() << "Failed to get memory status. Error code:" << code;
        return memory;
    }
    memory.totalPhysical = bytesOf(text, "MemTotal");
    memory.availablePhysical = bytesOf(text, "MemAvailable");
    memory.totalPageFile = bytesOf(text, "CommitLimit");
    const quint64 committed = bytesOf(text, "Committed_AS");
    // With overcommit Linux can promise more than CommitLimit, so Committed_AS may be the larger
    // number; that case gives 0.
    memory.availablePageFile = committed < memory.totalPageFile ? memory.totalPageFile - committed : 0;
    fillVirtual(memory);
    return memory;
}

QString NxSDKTools::totalMemoryText()
{
    const double mebibytes = double(GetSystemMemoryInfo().totalPhysical) / 1024.0 / 1024.0;
    // MemTotal leaves out what the kernel reserves, so rounding up brings the text back towards
    // the installed size: 15872 MiB is 15.5 GiB and becomes "16G". Exactly 1024 MiB stays "1024M",
    // and a failed read gives "0M".
    if (mebibytes > 1024.0)
        return QStringLiteral("%1G").arg(qint64(std::ceil(mebibytes / 1024.0)));
    return QStringLiteral("%1M").arg(qint64(std::ceil(mebibytes)));
}

QString NxSDKTools::totalMemoryMBText()
{
    // Integer division drops the fraction, where totalMemoryText rounds up: 1000.5 MiB is "1000M"
    // here and "1001M" there.
    return QStringLiteral("%1M").arg(GetSystemMemoryInfo().totalPhysical / 1024 / 1024);
}

QString NxSDKTools::cpuabi()
{
    return CommonSDKTools::cpuabi();
}

bool NxSDKTools::IsVCRuntimeInstalled()
{
    const QString key = kRuntimeKey + QStringLiteral("x64");
    qDebug().noquote() << "[VCRuntime] path:" << key;
    if (!RegistryStore::keyExists(RegistryHive::LocalMachine, key)) {
        // No such runtime exists here, and a game start must not wait for one.
        qDebug().noquote() << "[VCRuntime] key not found";
        return true;
    }
    bool numeric = false;
    const int installed = RegistryStore::value(RegistryHive::LocalMachine, key, QStringLiteral("Installed")).toInt(&numeric);
    if (!numeric || installed != 1) {
        qDebug().noquote() << "[VCRuntime] Installed != 1";
        return false;
    }
    const QVariant version = RegistryStore::value(RegistryHive::LocalMachine, key, QStringLiteral("Version"));
    // Text over the limit counts as a failed read; it is not cut short and compared.
    if (!version.isValid() || version.toString().size() > kLongestRuntimeVersion) {
        qDebug().noquote() << "[VCRuntime] Version read failed";
        return false;
    }
    qDebug().noquote() << "[VCRuntime] Installed Version:" << version.toString();
    return isVersionAtLeast(version.toString(), kRequiredRuntime);
}

// The first differing part decides, compared as a number: 14.38.33135.0 passes against
// 14.38.33130.0 at the third part, and 14.100 ranks above 14.38. Equal versions pass. Text without
// a digit splits into one empty part and so compares as 0.
bool NxSDKTools::isVersionAtLeast(const QString &version, const QString &required)
{
    const QStringList have = versionDigitsText(version).split(QLatin1Char('.'));
    const QStringList want = versionDigitsText(required).split(QLatin1Char('.'));
    const int count = int(qMax(have.size(), want.size()));
    for (int i = 0; i < count; ++i) {
        const int a = versionPart(have, i);
        const int b = versionPart(want, i);
        if (a != b)
            return a > b;
    }
    return true;
}

// Only ASCII digits end the search. What follows the number stays in the text: "v1.2b" becomes
// "1.2b", whose second part versionPart then reads as 0.
QString NxSDKTools::versionDigitsText(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed.at(i) >= QLatin1Char('0') && trimmed.at(i) <= QLatin1Char('9'))
            return trimmed.mid(i);
    }
    return QString();
}

bool NxSDKTools::isTestEnv()
{
    return environmentHas("test");
}

bool NxSDKTools::envNameHasDev()
{
    return environmentHas("_dev");
}

bool NxSDKTools::envNameHasRelease()
{
    return environmentHas("release");
}

bool NxSDKTools::envNameHasStable()
{
    return environmentHas("stable");
}

QString NxSDKTools::mainAppLogDir()
{
    return launcher::mainAppLogDir();
}

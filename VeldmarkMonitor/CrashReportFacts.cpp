/*
 * Collects the facts that go into a crash report's metadata record. The dump readers search for
 * literal markers instead of parsing the file formats, and a missing file or marker ends in an
 * empty value or false, not an error. The device values take no input; the processor name and the
 * IP cache sit in function-local statics, built at the first call.
 */
#include "CrashReportFacts.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/UserIpCache.h"
#include "sys_info/CpuInfo.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCrashContextFile = QStringLiteral("CrashContext.runtime-xml");
constexpr qint64 kLogReadLimitBytes = 5242880;

} // namespace

QString xmlElementText(const QString &text, const QString &name)
{
    // The match is literal: an opening tag with attributes is not found, and entities in the value
    // stay undecoded.
    const QString openTag = QStringLiteral("<%1>").arg(name);
    const QString closeTag = QStringLiteral("</%1>").arg(name);
    const qsizetype open = text.indexOf(openTag, 0, Qt::CaseSensitive);
    if (open < 0)
        return {};
    const qsizetype start = open + openTag.size();
    // Searching from start keeps the length from going negative when a stray closing tag stands
    // before the opening one.
    const qsizetype close = text.indexOf(closeTag, start, Qt::CaseSensitive);
    if (close < 0)
        return {};
    return text.mid(start, close - start).trimmed();
}

bool readRuntimeCrashContext(const QString &folder, QMap<QString, QString> &context)
{
    QFile file(folder + QLatin1Char('/') + kCrashContextFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QList<std::pair<QString, QString>> elements = {
        {QStringLiteral("runtimeCrashType"), QStringLiteral("CrashType")},
        {QStringLiteral("runtimeErrorMessage"), QStringLiteral("ErrorMessage")},
        {QStringLiteral("exeBaseDir"), QStringLiteral("BaseDir")},
    };
    bool found = false;
    for (const auto &[key, element] : elements) {
        const QString value = xmlElementText(text, element);
        // A blank element counts as missing, so it neither replaces a value already in the map nor
        // makes the call succeed.
        if (value.isEmpty())
            continue;
        context.insert(key, value);
        found = true;
    }
    return found;
}

bool readLogMetaInfo(const QString &logPath, QString &bundleName, QString &version)
{
    // Cleared before the first early return, since metadataForDump ignores the result and looks
    // only at the two strings.
    bundleName.clear();
    version.clear();
    const QFileInfo info(logPath);
    // Checked before opening, so an oversized log is not loaded; exactly 5242880 bytes still
    // passes.
    if (!info.exists() || info.size() > kLogReadLimitBytes)
        return false;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    file.close();

    const QByteArray marker("NXSDK_META_INFO");
    const qsizetype at = data.indexOf(marker);
    if (at < 0)
        return false;
    const qsizetype open = data.indexOf('<', at + marker.size());
    if (open < 0)
        return false;
    const qsizetype close = data.indexOf('>', open + 1);
    if (close < 0)
        return false;
    const QByteArray inner = data.mid(open + 1, close - open - 1);
    // For an inner text of com.a||1.2 the separator is at 5, giving com.a and 1.2; a further ||
    // stays in the version.
    const qsizetype separator = inner.indexOf("||");
    if (separator < 0)
        return false;
    bundleName = QString::fromUtf8(inner.left(separator));
    version = QString::fromUtf8(inner.mid(separator + 2));
    return !bundleName.isEmpty() && !version.isEmpty();
}

QString cpuAbiName()
{
    // There is no "wmic" here: the processor name the system reports is the first source.
    static const QString name = [] {
        const QString processor = CpuInfo().getCpuStaticInfo().processorName.trimmed();
        return processor.isEmpty() ? QStringLiteral("Unknown") : processor;
    }();
    return name;
}

QString primaryMacAddress()
{
    return CommonSDKTools::getMacAddress();
}

QString registryMachineGuid()
{
    return CommonSDKTools::machineGuid();
}

QString probeLocalIp()
{
    return UserIpCache::probeLocalIpv4Address();
}

QString localIp()
{
    // A cache of the monitor's own, apart from the one behind the launcher's other requests.
    static UserIpCache cache(probeLocalIp, UserIpCache::systemClock);
    return cache.userip();
}

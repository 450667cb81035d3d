/*
 * Parses /proc texts and SMBIOS type-17 records that are handed in as bytes, so the parsers'
 * results depend on their arguments alone. The one function that reads from the system is
 * readMemoryDeviceRecords, which goes through SysRoot and yields the list describeMemoryModules
 * expects. A value that is missing or malformed is skipped or reported by a marker such as -1 or
 * "unknown", and no error is raised.
 */
#include "sys_info/ProcFacts.h"

#include "platform/SysRoot.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace ProcFacts {
namespace {

// Reads the least significant byte first: bytes 80 0C (hex) give 0x0C80 = 3200. A field reaching
// past the end of the record reads as 0, which the callers take as "not given".
quint32 littleEndian(const QByteArray &record, int offset, int bytes)
{
    if (offset + bytes > record.size())
        return 0;
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(record.at(offset + i));
    return value;
}

// SMBIOS memory-type codes the services tell apart; everything else has no name.
QString generationName(quint32 code)
{
    switch (code) {
    case 24:
        return QStringLiteral("ddr3");
    case 26:
        return QStringLiteral("ddr4");
    case 34:
        return QStringLiteral("ddr5");
    default:
        return QString();
    }
}

// Speed in MT/s: the configured speed, else the maximum; 0xFFFF points at the 32-bit
// extended fields of newer records.
quint32 moduleSpeed(const QByteArray &record)
{
    // Byte 1 is the length of the record's fixed fields. The raw entry goes on with text strings
    // after them, so testing record.size() instead could read string bytes as a speed.
    const int length = quint8(record.at(1));
    // Each limit is the field's offset plus its width: 0x20 + 2 = 0x22 here, and 0x58 + 4 = 0x5C
    // for the extended one.
    quint32 configured = length >= 0x22 ? littleEndian(record, 0x20, 2) : 0;
    if (configured == 0xFFFF)
        configured = length >= 0x5C ? littleEndian(record, 0x58, 4) : 0;
    if (configured != 0)
        return configured;
    // Reached when the record is too short for a configured speed or states it as 0.
    quint32 speed = length >= 0x17 ? littleEndian(record, 0x15, 2) : 0;
    if (speed == 0xFFFF)
        speed = length >= 0x58 ? littleEndian(record, 0x54, 4) : 0;
    return speed;
}

} // namespace

// Gathers lines into one map until a blank line or a second "processor" key closes the block. A
// key repeated inside a block keeps its last value, and only the first colon splits a line, so a
// value may contain more.
QList<CpuInfoBlock> parseCpuInfo(const QByteArray &text)
{
    QList<CpuInfoBlock> blocks;
    CpuInfoBlock current;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (line.trimmed().isEmpty()) {
            if (!current.isEmpty())
                blocks.append(current);
            current.clear();
            continue;
        }
        if (colon < 0)
            continue;
        const QString key = QString::fromUtf8(line.left(colon)).trimmed();
        // Separates processors whose blocks follow each other without a blank line; otherwise the
        // later one would overwrite the earlier one's values.
        if (key == QLatin1String("processor") && current.contains(key)) {
            blocks.append(current);
            current.clear();
        }
        current.insert(key, QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    // The text need not end in a blank line, so the last block is still open here.
    if (!current.isEmpty())
        blocks.append(current);
    // Architectures that add a summary block without "processor" keep it out of the count.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [](const CpuInfoBlock &block) { return !block.contains(QStringLiteral("processor")); }),
                 blocks.end());
    return blocks;
}

// The first line with exactly this key decides, and a bad or negative number there ends the search
// with -1. "MemTotal: 16 kB" gives 16384; a line without the unit gives its number unchanged.
qint64 kilobyteField(const QByteArray &text, const QByteArray &key)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != key)
            continue;
        // Collapsing tabs and padding puts the number at index 0 and the unit at index 1; value()
        // gives an empty array when either is missing.
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok || value < 0)
            return -1;
        const bool kilobytes = parts.value(1).compare("kB", Qt::CaseInsensitive) == 0;
        return kilobytes ? value * 1024 : value;
    }
    return -1;
}

namespace {

struct StatTimes
{
    quint64 total = 0;
    quint64 idle = 0;
};

QMap<int, StatTimes> processorTimes(const QByteArray &stat)
{
    QMap<int, StatTimes> times;
    // The digits are required, which leaves out the "cpu" line that sums up all processors.
    static const QRegularExpression cpuLine(QStringLiteral("^cpu(\\d+)$"));
    const QList<QByteArray> lines = stat.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QRegularExpressionMatch match = cpuLine.match(QString::fromLatin1(fields.value(0)));
        // The name and four counters must be there, because idle is read from index 4. A missing
        // iowait counts as 0.
        if (!match.hasMatch() || fields.size() < 5)
            continue;
        StatTimes t;
        // user nice system idle iowait irq softirq steal; guest time is already in user.
        for (int i = 1; i < qMin<qsizetype>(fields.size(), 9); ++i)
            t.total += fields.at(i).toULongLong();
        t.idle = fields.at(4).toULongLong() + fields.value(5).toULongLong();
        times.insert(match.captured(1).toInt(), t);
    }
    return times;
}

} // namespace

// Compares counters that grow since boot, so only differences matter: total going from 1000 to
// 1200 and idle from 700 to 750 gives 100 * (200 - 50) / 200 = 75 percent.
QList<ProcessorLoad> loadBetween(const QByteArray &firstStat, const QByteArray &secondStat)
{
    const QMap<int, StatTimes> first = processorTimes(firstStat);
    const QMap<int, StatTimes> second = processorTimes(secondStat);
    QList<ProcessorLoad> loads;
    for (auto it = second.cbegin(); it != second.cend(); ++it) {
        const auto before = first.constFind(it.key());
        // A counter that went backwards would wrap around in the unsigned subtraction, so that
        // processor is left out.
        if (before == first.cend() || it->total < before->total || it->idle < before->idle)
            continue;
        const quint64 total = it->total - before->total;
        const quint64 idle = it->idle - before->idle;
        // No elapsed time gives 0 instead of a division by zero, and idle is capped at the total
        // so the busy part cannot wrap.
        const double usage = total == 0 ? 0.0 : 100.0 * double(total - qMin(idle, total)) / double(total);
        loads.append({it.key(), usage});
    }
    return loads;
}

MemoryModuleTexts describeMemoryModules(const QList<QByteArray> &type17Records)
{
    QStringList generations;
    QStringList frequencies;
    for (const QByteArray &record : type17Records) {
        // The memory type sits at offset 0x12, so 0x13 bytes are the least that can be used. A
        // length byte larger than the data marks a truncated record.
        if (record.size() < 0x13 || quint8(record.at(0)) != 17 || quint8(record.at(1)) > record.size())
            continue;
        // A size of 0 is an empty slot, not a module.
        if (littleEndian(record, 0x0C, 2) == 0)
            continue;
        const QString generation = generationName(quint8(record.at(0x12)));
        if (!generation.isEmpty() && !generations.contains(generation))
            generations.append(generation);
        // Equal modules each add their speed, giving "3200,3200", and a module without one adds
        // nothing. Positions in the two texts therefore need not correspond.
        const quint32 speed = moduleSpeed(record);
        if (speed != 0)
            frequencies.append(QString::number(speed));
    }
    const QString unknown = QStringLiteral("unknown");
    return {generations.isEmpty() ? unknown : generations.join(QLatin1Char(',')),
            frequencies.isEmpty() ? unknown : frequencies.join(QLatin1Char(','))};
}

QList<QByteArray> readMemoryDeviceRecords()
{
    const QString folder = QStringLiteral("/sys/firmware/dmi/entries");
    QStringList names = SysRoot::entries(folder).filter(QRegularExpression(QStringLiteral("^17-\\d+$")));
    // Compares the number after "17-", since text order would put "17-10" before "17-2".
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.mid(3).toInt() < b.mid(3).toInt();
    });
    QList<QByteArray> records;
    for (const QString &name : names) {
        const QByteArray raw = SysRoot::read(folder + QLatin1Char('/') + name + QStringLiteral("/raw"), 65536);
        if (!raw.isEmpty())
            records.append(raw);
    }
    return records;
}

} // namespace ProcFacts

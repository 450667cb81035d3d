/*
 * Turns 7-Zip console text into a file count, a byte sum and a percentage. The totals that
 * parseListing finds go into reset; from then on takeLines cuts incoming chunks into lines, and
 * parseLine turns a line into new counters, a file name and a real percentage. Call reset before
 * another run, because parsing never lowers the real percentage and an old value would stay.
 * nextDisplayPercent keeps no state: the caller hands it both percentages.
 */
#include "sevenzip/SevenZipProgress.h"

#include <QRegularExpression>

#include <limits>

namespace {

const QRegularExpression &percentLine()
{
    // "27% 3 - dir/a b.txt" gives 27 and "dir/a b.txt"; a bare "12%" lacks the count and the name
    // and does not match.
    static const QRegularExpression rx(QStringLiteral("^\\s*(\\d{1,3})%\\s+\\d+\\s*-\\s+(.+)$"));
    return rx;
}

const QRegularExpression &sizeLine()
{
    static const QRegularExpression rx(QStringLiteral("^\\s*(\\d+)\\s+-\\s+(.+)$"));
    return rx;
}

// Sizes come from an archive listing someone else made: sums stop at the largest value instead
// of wrapping round into negative numbers.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum can overflow only when both values have the same sign, so the sign of b tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

int saturatingIncrement(int n)
{
    return n == std::numeric_limits<int>::max() ? n : n + 1;
}

// part * 100 / whole without overflowing the product; whole > 0.
qint64 percentOf(qint64 part, qint64 whole)
{
    return static_cast<qint64>(static_cast<__int128>(part) * 100 / whole);
}

bool isBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\b');
}

} // namespace

SevenZipProgress::Totals SevenZipProgress::parseListing(const QString &listing)
{
    Totals totals;
    bool inTable = false;
    const QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("----------"))) {
            if (inTable)
                break;
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() < 4)
            continue;
        bool ok = false;
        // Where the Compressed column is blank, simplified() closes the gap and this position
        // holds the Size instead.
        const qint64 size = parts.at(parts.size() - 2).toLongLong(&ok);
        if (ok) {
            totals.files = saturatingIncrement(totals.files);
            totals.bytes = saturatingAdd(totals.bytes, size);
        }
    }
    return totals;
}

int SevenZipProgress::nextDisplayPercent(int realPercent, int displayPercent)
{
    if (displayPercent >= realPercent)
        return displayPercent;
    // A gap of 60 gives 10, cut to 8; a gap of 20 gives 3; below 6 the division gives 0, raised to
    // 1 so the display cannot stall.
    const int step = qBound(1, (realPercent - displayPercent) / 6, 8);
    return qMin(displayPercent + step, realPercent);
}

void SevenZipProgress::reset(const Totals &totals)
{
    m_totals = totals;
    m_buffer.clear();
    m_currentFile.clear();
    m_realPercent = 0;
    m_processedFiles = 0;
    m_processedBytes = 0;
}

QStringList SevenZipProgress::takeLines(const QString &chunk)
{
    m_buffer += chunk;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_buffer.size(); ++i) {
        if (!isBreak(m_buffer.at(i)))
            continue;
        const QString line = m_buffer.mid(start, i - start).trimmed();
        // "\r\n" leaves an empty piece between its two breaks, dropped here.
        if (!line.isEmpty())
            lines.append(line);
        start = i + 1;
    }
    m_buffer.remove(0, start);
    return lines;
}

SevenZipProgress::LineKind SevenZipProgress::parseLine(const QString &line)
{
    QRegularExpressionMatch match = percentLine().match(line);
    if (match.hasMatch()) {
        m_currentFile = match.captured(2).trimmed();
        // Size lines seen earlier can lift a percent line: 600 of 1000 bytes done, then "10% 1 -
        // b", gives 60.
        const qint64 byBytes = m_totals.bytes > 0 ? percentOf(m_processedBytes, m_totals.bytes) : 0;
        const int percent = static_cast<int>(qBound(qint64(0), qMax<qint64>(match.captured(1).toInt(), byBytes), qint64(99)));
        m_realPercent = qMax(m_realPercent, percent);
        return LineKind::Percent;
    }
    match = sizeLine().match(line);
    if (!match.hasMatch())
        return LineKind::NoMatch;
    m_currentFile = match.captured(2).trimmed();
    m_processedFiles = saturatingIncrement(m_processedFiles);
    m_processedBytes = saturatingAdd(m_processedBytes, match.captured(1).toLongLong());
    qint64 percent = 0;
    // Files stand in when the listing has no bytes: one of four gives 25.
    if (m_totals.bytes > 0)
        percent = percentOf(m_processedBytes, m_totals.bytes);
    else if (m_totals.files > 0)
        percent = percentOf(m_processedFiles, m_totals.files);
    m_realPercent = qMax(m_realPercent, static_cast<int>(qBound(qint64(0), percent, qint64(100))));
    return LineKind::Size;
}

/*
 * Reads byte counts from JSON and does arithmetic on them, giving nullopt instead of a negative,
 * inexact or overflowing result.
 */
#include "commontool/ByteCount.h"

#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

namespace {

// 2^63 exactly: the first double that no longer converts to qint64. INT64_MAX itself is not
// a double, so the bound is an exclusive one.
constexpr double kFirstTooLarge = 9223372036854775808.0;

} // namespace

std::optional<qint64> ByteCount::fromJson(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Fractions are refused, not rounded: 1.5 gives nullopt, 2.0 gives 2.
        if (!std::isfinite(number) || number < 0 || number >= kFirstTooLarge || std::trunc(number) != number)
            return std::nullopt;
        return qint64(number);
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (!ok || number < 0)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

std::optional<qint64> ByteCount::sum(qint64 a, qint64 b)
{
    qint64 total = 0;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &total))
        return std::nullopt;
    return total;
}

std::optional<qint64> ByteCount::scaled(qint64 bytes, qint64 numerator, qint64 denominator)
{
    if (bytes < 0 || numerator <= 0 || denominator <= 0)
        return std::nullopt;
    // The 128-bit product of two qint64 values cannot overflow, so only the quotient has to fit:
    // 2^62 scaled by 3/2 works although 3 * 2^62 exceeds qint64. The division rounds down, so 10
    // scaled by 1/3 gives 3.
    const __int128 product = __int128(bytes) * numerator / denominator;
    if (product > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(product);
}

#pragma once

#include "groundkit_global.h"

#include <QtGlobal>

#include <optional>

class QJsonValue;

// Byte counts that come from outside (manifests, server replies, file lists). A count that
// does not fit a signed 64-bit number, or a sum or a margin that would not, is "unknown"
// rather than a wrapped or truncated figure: a space check must never pass on a count that
// overflowed to a small or negative one.
class GROUNDKIT_EXPORT ByteCount
{
public:
    // A JSON number that is a whole number from 0 to INT64_MAX, or a text of decimal digits in
    // that range; nothing for anything else (fractions, negatives, 1e30, objects, a missing value).
    static std::optional<qint64> fromJson(const QJsonValue &value);
    // a + b, nothing when either is negative or the sum does not fit.
    static std::optional<qint64> sum(qint64 a, qint64 b);
    // bytes * numerator / denominator, rounded down; nothing when bytes is negative, the
    // factor is not positive or the product does not fit.
    static std::optional<qint64> scaled(qint64 bytes, qint64 numerator, qint64 denominator);
};

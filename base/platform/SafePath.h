#pragma once

#include "groundkit_global.h"

#include <QString>

// Joins paths that come from outside (server replies, manifests, settings, archives) under the
// folder they belong to, refusing anything that could reach outside it.
class GROUNDKIT_EXPORT SafePath
{
public:
    // root + relative, cleaned. Empty (with the reason in error) when relative is empty,
    // absolute ("/x", "\x", "C:..."), holds a ".." step, or when the result - after following
    // the links of the part that already exists - is not inside root. Both '/' and '\' count
    // as separators in relative.
    static QString joinUnder(const QString &root, const QString &relative, QString *error = nullptr);
    // True when path (cleaned, links of its existing part followed) lies inside root or is it.
    static bool isInside(const QString &root, const QString &path);
};

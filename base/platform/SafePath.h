#pragma once

#include "groundkit_global.h"

#include <QString>

// Joins paths that come from outside (server replies, manifests, settings, archives) under the
// folder they belong to, refusing anything that could reach outside it.
class GROUNDKIT_EXPORT SafePath
{
public:
    // root + relative, cleaned. Empty (with the reason in error) when relative is empty,
    // absolute ("/x", "\x", "C:..."), holds a ".." step or a NUL character, or when the result
    // is not inside root by isInside. Both '/' and '\' count as separators in relative.
    static QString joinUnder(const QString &root, const QString &relative, QString *error = nullptr);
    // True when path lies inside root or is it: cleaned, every existing component checked with
    // lstat and every link followed - a dangling one too, to where it would lead once its
    // target exists - and no link inside root leading out of it, even on the way back in.
    static bool isInside(const QString &root, const QString &path);
    // A name that stays one element of a path: not empty, not "." or "..", and without '/',
    // '\\' or NUL. A file name from outside must pass this before it is put beside others.
    static bool isPlainName(const QString &name);
};

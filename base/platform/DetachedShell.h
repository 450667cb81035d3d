#pragma once

#include "groundkit_global.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Starts "/bin/sh -c <script> sh <values...>" detached from the caller, in a session of its own,
// with no input and its output discarded. The script is fixed text of the caller; outside values
// reach it only as positional parameters ("$1", ...) or through the child's environment, never
// as script text.
class GROUNDKIT_EXPORT DetachedShell
{
public:
    // The child's environment is the caller's with extra added; the caller's own stays as it is.
    // With outputFd, an open descriptor of the caller, the script's standard output is that
    // descriptor (a log the caller opened itself) instead of the null device; the caller may
    // close it once this returns.
    static bool start(const QString &script, const QStringList &values, const QString &workingDir,
                      const QProcessEnvironment &extra = QProcessEnvironment(), qint64 *pid = nullptr,
                      int outputFd = -1);
};

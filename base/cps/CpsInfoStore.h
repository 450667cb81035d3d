#pragma once

#include "groundkit_global.h"

#include "cps/CpsInfo.h"

#include <QString>

// The channel record kept in three places: "config.ini" [CPS] in the install root (what the
// programs read), a hashed backup under ProgramData (the reference copy, which survives an
// edited or deleted config.ini) and the ":/cps_config/CPS_INFO" resource that a channel build
// of the executable carries. Every call reads or writes the files; nothing is cached.
namespace cps_info_store {

// Brings config.ini in line with the backup; true when it agrees or was rewritten.
GROUNDKIT_EXPORT bool EnsureConfigInitConsistent(const QString &installRoot);
GROUNDKIT_EXPORT bool ReadBackup(CpsInfo *info);
GROUNDKIT_EXPORT bool ReadConfigIni(const QString &installRoot, CpsInfo *info);
GROUNDKIT_EXPORT bool ReadInjectedCpsInfo(CpsInfo *info);
GROUNDKIT_EXPORT bool WriteBackup(const CpsInfo &info);
GROUNDKIT_EXPORT bool WriteConfigIni(const QString &installRoot, const CpsInfo &info);
GROUNDKIT_EXPORT void RemoveBackup();

} // namespace cps_info_store

#pragma once

#include "log/TraceLogEnum.h"

#include <QString>

// The launcher update's course as tracked events: every one is named "installer", in the
// category "update_progress", with text values only ("1"/"0" for the flags). They continue the
// family the launcher starts before it hands over to the updater.

void reportLauncherUpdateProgressDownloadStart(const QString &version, bool forced);
void reportLauncherUpdateProgressDownloadEnd(const QString &version, bool forced, bool result);
void reportLauncherUpdateProgressUnzipStart(const QString &version, bool forced, bool result);
void reportLauncherUpdateProgressUnzipEnd(const QString &version, bool forced, bool result);
// No "type"; "rank" only when it is not empty.
void reportLauncherUpdateProgressUpdateEnd(const QString &version, bool forced, const QString &message, bool result,
                                           const QString &rank);

// "[LauncherUpdateExe|<step>]" and " traceId=<id>" when the module has an id: the updater's
// step mark in its log lines, which follow the "[Update]" tag.
QString updateStepPrefix(TraceLogEnum::LauncherUpdateExeStep step);

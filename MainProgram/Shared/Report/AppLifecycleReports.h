#pragma once

#include <QString>

// Start-up and window milestones, event "app_lifecycle" with category "lifecycle". The numbers
// of the load steps name the milestones; they are not sent in increasing order.
void reportAppLifecycleLoadStep(int loadStep);
// The main window's close: queued in exit mode, so the final flush that follows takes it along.
void reportAppLifecycleLoadStepOnExit(int loadStep);
void reportAppLifecycleLoadStepSource(int loadStep, const QString &source);
void reportAppLifecycleLoadStepLoginType(int loadStep, const QString &loginType);
void reportAppLifecycleLoadStepUpdateVersion(int loadStep, const QString &updateVersion);

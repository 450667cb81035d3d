#pragma once

#include <QString>
#include <QVariant>

// Event "download": the first installation of the game (panels, progress, the end of a
// transfer), the launcher's requests to the launch server and their outcomes. Sizes are whole
// MiB; "rank" is the progress in percent. Optional parameters (those with a default) stay out
// of the event when empty or invalid.

void reportDownCdnErrCdnSwitch(const QString &source);

void reportInstallPanelExplore();
void reportInstallPanelClickX();
void reportInstallPanelClickStart(const QString &shortcut);
void reportLocationPanelClickX();

// "type": "1" no install folder, "2" a folder but no version installed, "3" otherwise.
void reportDownloadProgressCheckState(const QString &gameVersion, const QString &updateVersion, const QString &type);
void reportDownloadProgressDownloadStart(const QString &gameVersion, const QString &updateVersion, const QVariant &size);
void reportDownloadProgressDownloadContinue(const QString &gameVersion, const QString &updateVersion,
                                            const QVariant &size);
void reportDownloadProgressDownloadPause(const QString &gameVersion, const QString &updateVersion, const QVariant &size,
                                         const QVariant &rank = {}, const QVariant &downloadSize = {});
// "result": "success", "fail" or "cancel".
void reportDownloadProgressDownloadEnd(const QString &gameVersion, const QString &updateVersion, const QVariant &size,
                                       const QString &result, const QVariant &rank = {},
                                       const QString &message = {});

void reportUpdatePanelExplore(const QString &gameVersion, const QString &updateVersion);
void reportUpdatePanelClickOk();
void reportUpdatePanelClickX();

void reportDownloadEvent(const QString &category, const QString &subCategory);
// One outcome of a launch-server request; "qt_code" only with a network error.
void reportRequestCallback(const QString &subCategory, const QVariant &code, const QVariant &qtCode = {});

#pragma once

#include <QString>

#include <functional>

class QWidget;

// The launcher settings dialog's shots, over the main window.
namespace shots {

using SettingsTextsFit = std::function<void(QWidget &widget)>;

// In a language: the General page ("settings_general_<lang>"), the Download page with a limit
// ("settings_download_<lang>") and the answer to a check by hand that found no newer launcher
// ("settings_noupdate_tip_<lang>").
void settingsDialog(const QString &language, const SettingsTextsFit &textsFit);
// The Download page without a limit, in English ("settings_download_nolimit_en_US").
void settingsDownloadNoLimit(const SettingsTextsFit &textsFit);
// The About page in a language ("settings_about_<lang>"), and with an upload running, in
// English ("settings_about_uploading_en_US").
void settingsAbout(const QString &language, const SettingsTextsFit &textsFit);
void settingsAboutUploading(const SettingsTextsFit &textsFit);
// The change-log dialog: its entries and the network failure in a language
// ("update_log_content_<lang>", "update_log_network_error_<lang>"), and while it loads and
// without entries, in English ("update_log_loading_en_US", "update_log_no_changelog_en_US").
void updateLog(const QString &language, const SettingsTextsFit &textsFit);
void updateLogLoadingAndEmpty(const SettingsTextsFit &textsFit);

} // namespace shots

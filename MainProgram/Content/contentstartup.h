#pragma once

// The launcher's start-up calls of the home-page content, in the order start-up makes them:
// first the built-in configuration, then the content template that is built from it. Both run on
// the GUI thread before the main window exists; neither reports a result, each logs its outcome.
namespace ContentStartup {

// Loads the built-in configuration into LauncherConfig::instance().
void loadLauncherConfig();

// Makes sure a content template fitting this build is on disk (ContentTemplateLoader).
void ensureContentTemplate();

} // namespace ContentStartup

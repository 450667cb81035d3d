#pragma once

#include <QJsonObject>
#include <QString>

// What the environment choice yields: the module maps of the chosen environment and its name,
// both empty when no environment qualified.
struct FallbackParseResult
{
    QJsonObject content;
    QString env;
};

// The launcher's built-in configuration: the home page's fallback content per language and the
// version number of that content. Loaded once at start-up and read-only afterwards, so any
// thread may read it once the load has run.
class LauncherConfig
{
public:
    // The resource that an empty path loads.
    static constexpr char kDefaultPath[] = ":/configs/official-jp-release.xml";
    // The environment this build looks for first, and the fallback taken when the document's
    // <FallbackContent> names none.
    static constexpr char kBuildEnvironment[] = "VeldmarkGamesGlobal";
    static constexpr char kDefaultFallbackEnvironment[] = "global_release";

    // The process-wide configuration, created on first use.
    static LauncherConfig &instance();

    // A configuration of its own, not loaded; the launcher itself uses instance().
    LauncherConfig() = default;

    // Loads the document at path (the built-in one when empty). True when the object holds
    // fallback content; once that is so, later calls return true without reading anything.
    bool loadFromQrc(const QString &path = QString());

    int fallbackVersion() const { return m_fallbackVersion; }
    QJsonObject fallbackContent() const { return m_fallbackContent; }
    QString env() const { return m_env; }
    bool isLoaded() const { return m_loaded; }

private:
    int m_fallbackVersion = 1;
    QJsonObject m_fallbackContent;
    QString m_env;
    bool m_loaded = false;
};

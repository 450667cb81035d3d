#pragma once

#include <QString>

// What the game leaves on disk while it plays, as the crash monitor and the launcher find it:
// the monitor's meta file in the launcher's folder (NXSDK_LAUNCHER_DIR), and under the local
// application data (LOCALAPPDATA, else XDG_DATA_HOME) "Veldmark/Saved" with "Version/Version.txt",
// "Logs/Veldmark.log" (carrying the bundle and version marker) and the crash folders in "Crashes".
class GameFiles
{
public:
    // program: the running game program, "<root>/Veldmark/Binaries/Win64/<name>".
    explicit GameFiles(const QString &program);

    QString version() const { return m_version; }
    QString savedDir() const { return m_saved; }
    QString metaPath() const;

    // The version text, a fresh log and the meta file naming this process; false when one of
    // them could not be written.
    bool writeStartFiles();
    void log(const QString &line);
    // The meta file again, now telling the monitor that the game is shutting down; false when
    // it could not be written.
    bool writeShutdownMeta();
    // A crash folder in "Crashes" holding a dump, the crash context and the log; its path.
    QString writeCrashFolder();

private:
    bool writeMeta(bool shutdown);

    QString m_binaries;
    QString m_version;
    QString m_saved;
};

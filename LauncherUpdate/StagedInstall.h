#pragma once

#include <QList>
#include <QString>

// A new launcher version unpacked beside the installed one and then switched in, so that a
// start through the stub meets either the whole old version or the whole new one, never a mix.
//
// The archive unpacks into "<root>/.update-<version>/" (on the root's own file system, so every
// move below is one rename(2)): the stub "Launcher", "Uninstaller" and the version folder. The
// switch then moves, each by one rename of a complete, synced entry, the version folder into
// the root, then the uninstaller, then, last, the stub. Until the stub's rename the stub starts
// the old version; from it on, the new one.
//
// A marker file in the staging folder says that the staged tree is complete and the switch has
// begun; the folder and its marker are what a start after a kill reads to finish the job.
class StagedInstall
{
public:
    StagedInstall(const QString &root, const QString &version);

    QString root() const { return m_root; }
    QString version() const { return m_version; }
    // "<root>/.update-<version>".
    QString stagingFolder() const;
    // The version folder as the archive unpacked it, inside the staging folder.
    QString stagedVersionFolder() const;

    // A fresh, empty staging folder (whatever an earlier run left there goes first).
    bool prepare(QString *error) const;
    // The staged tree holds an executable stub and the version folder's main program.
    bool isComplete(QString *error) const;
    // Writes every staged file and folder to disk, so that what the renames put in place is
    // complete after a power loss as well.
    bool sync(QString *error) const;
    // The marker (naming oldFolderName, the version folder being replaced), then the three
    // renames. On a failure what was moved goes back and false is returned with the root as it
    // was (the staging folder is left for discard).
    bool switchOver(const QString &oldFolderName, QString *error);
    // Removes the staging folder; true when it is gone.
    bool discard() const;

    // What a start found of an interrupted update under root.
    enum class Outcome {
        Removed,    // unpacking or carry-over cut short: the staging folder went, the root was untouched
        RolledBack, // the switch cut short before the stub: what was moved went back
        Completed,  // cut short after the stub: the new version was running already, so it stays
        Failed,     // something could not be removed or moved; left for the next start
    };
    struct Recovery
    {
        QString stagingFolder;
        QString version;
        QString oldFolder; // the version folder the switch replaced (from the marker)
        Outcome outcome = Outcome::Removed;
    };
    // Finds every staging folder under root and settles it (see Outcome). The caller finishes a
    // completed one (the registry's version, the old folder).
    static QList<Recovery> recover(const QString &root);

    // The staging folders' name prefix.
    static QString prefix();

private:
    QString stagedFile(const QString &name) const;
    QString markerFile() const;
    bool rollBack(QString *error);

    QString m_root;
    QString m_version;
};

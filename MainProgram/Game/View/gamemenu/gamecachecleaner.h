#pragma once

#include "platform/SafeRemoval.h"

#include <QString>

class GameStateSource;

// Clears the bound game's download cache: the partial downloads, the pak store and every entry
// of "Veldmark/Saved" but the four folders the game needs to start ("Env", "Version",
// "PersistentDownloadDir", "Paks"). Nothing outside the bound root is touched: links are
// removed as links, and a store or "Saved" folder reached through a link out of the root is
// left alone and counts as a failure. Synchronous; every step is logged with "[ClearCache]".
class GameCacheCleaner
{
public:
    // operations replaces the removal calls of whole folders (tests); null uses the real ones.
    explicit GameCacheCleaner(const SafeRemoval::FileOperations *operations = nullptr);

    // True when the pak store went and every entry of "Saved" that was to go went.
    bool clear(GameStateSource &game) const;

private:
    struct SavedCounts
    {
        int removed = 0;
        int skipped = 0;
        int failed = 0;
    };

    bool removePakStore(const QString &path, const QString &root) const;
    bool clearSaved(const QString &root, SavedCounts &counts, QString &savedPath) const;
    void removeSavedEntry(const QString &name, const QString &path, bool isFolder, SavedCounts &counts) const;

    const SafeRemoval::FileOperations *m_operations;
};

#pragma once

#include <QJsonObject>
#include <QString>

// Which folder the launcher treats as the game's install root, kept apart from the launcher's
// own settings in "game_install_binding.conf.dat" under the user's application data (the file
// the base library's track id reads): one hashed info file holding
// [{"version": 1, "VeldmarkrPath": <root>}]. No state is kept in memory.
namespace GameInstallBindingStore {

// The cleaned bound root when the binding is accepted (out is cleared first); false when out
// is null, the file is missing or damaged, or its first element is not accepted.
bool readVeldmarkrPath(QString *out);
// Saves [{"version": 1, "VeldmarkrPath": path}], path as given (an empty one unbinds). The old
// binding stays whenever this fails.
bool writeVeldmarkrPath(const QString &path);
// Takes a valid "VeldmarkrPath" of the settings file into the binding when no accepted
// binding exists.
void migrateFromAppConfIfNeeded(const QString &settingsPath);

QString bindingDir();
QString bindingFilePath();

// The first "VeldmarkrPath" of the settings file; false when no object holds the key.
bool readPathFromAppConf(const QString &settingsPath, QString *out);
// An accepted binding object: "version" above 0 and a valid root, given out cleaned.
bool parseBinding(const QJsonObject &object, QString *out);
// Not blank, cleans to something other than "." and is an absolute path of an existing folder
// that isEmptyOrGameFolder accepts (a refusal is logged).
bool isValidInstallRoot(const QString &path);
// The folder is empty or holds the game: the client "VeldmarkClient", the installed package's
// "SDKGamedata/Version/game.conf.dat" or the "Downloading" folder of a download under way. The
// binding file is the user's to write, and whatever it names gets installed into and cleaned.
bool isEmptyOrGameFolder(const QString &folder);

} // namespace GameInstallBindingStore

#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A desktop entry file of type Application, the Linux form of the suite's shell links, start-menu
// entries and auto-start entries. Exec holds the program and its arguments as separate tokens;
// the file carries them with the Desktop Entry quoting (every token in double quotes, a backslash
// before '"', '`', '$' and '\' inside them, '%' doubled), and every value with the string escapes
// (\\, \n, \t, \r, \s) on top, so a path holding any of these characters comes back as it was.
class GROUNDKIT_EXPORT DesktopEntry
{
public:
    QString name;
    QStringList exec;
    QString path;
    QString icon;
    QString comment;

    // The file's text: "[Desktop Entry]", Type=Application, Name, Exec, Path, Icon and Comment
    // (each only when set; Name always) and Terminal=false.
    QByteArray toText() const;
    // Reads the "[Desktop Entry]" group of a file's text; false when it has none or its Exec
    // cannot be split (an open quote).
    static bool fromText(const QByteArray &text, DesktopEntry *entry);

    // Writes the file through PlatformFiles::replaceFileAtomically, making its folder first; the
    // file ends with mode, also when it existed with another one.
    bool write(const QString &file, unsigned mode, QString *error = nullptr) const;
    static bool read(const QString &file, DesktopEntry *entry);

    // The Exec value (before the string escapes) for the tokens, and back. splitExec turns "%%"
    // into "%" and drops tokens that are only a field code ("%f", "%U", ...).
    static QString joinExec(const QStringList &tokens);
    static QStringList splitExec(const QString &exec, bool *ok = nullptr);

    // The string escapes of a value, and back.
    static QString escapeValue(const QString &value);
    static QString unescapeValue(const QString &value);
};

/*
 * Converts a DesktopEntry to and from the text of a .desktop file. Exec passes through two layers:
 * joinExec quotes the arguments into one string, then escapeValue escapes that string like other
 * values; reading undoes them in reverse, unescapeValue before splitExec. write() stores the
 * result of toText() atomically and then sets the mode, while read() hands the file's bytes to
 * fromText(), which changes the caller's entry only on success.
 */
#include "platform/DesktopEntry.h"

#include "platform/PlatformFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

bool needsBackslashInQuotes(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

// Quotes every token, needed or not, so blanks stay inside and an empty argument survives as "". A
// percent sign is doubled because a single one starts a field code: 50% becomes "50%%".
QString quoteToken(const QString &token)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : token) {
        if (needsBackslashInQuotes(c))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    return quoted + QLatin1Char('"');
}

// Matches a whole token such as %f or %U. "%%" does not match, as its second character is no
// letter.
bool isFieldCode(const QString &token)
{
    return token.size() == 2 && token.at(0) == QLatin1Char('%') && token.at(1).isLetter();
}

// "%%" is a literal '%'; any other field code stands for nothing we pass.
QString expandPercent(const QString &token)
{
    QString out;
    for (qsizetype i = 0; i < token.size(); ++i) {
        out += token.at(i);
        if (token.at(i) == QLatin1Char('%') && i + 1 < token.size() && token.at(i + 1) == QLatin1Char('%'))
            ++i;
    }
    return out;
}

// Leaves out a key whose value is empty, so an empty command list gives no Exec line at all.
void appendKey(QByteArray &text, const char *key, const QString &value)
{
    if (value.isEmpty())
        return;
    text += key;
    text += '=';
    text += DesktopEntry::escapeValue(value).toUtf8();
    text += '\n';
}

} // namespace

QString DesktopEntry::escapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s"); // a leading blank would be taken for the separator's
        else
            out += c;
    }
    return out;
}

// Reads the escapes in one pass from left to right, so that an escaped backslash followed by n
// yields a backslash and an n. Separate replacements could take the second backslash and the n for
// a line feed.
QString DesktopEntry::unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QString(c) + next; // not an escape: kept as written
    }
    return out;
}

QString DesktopEntry::joinExec(const QStringList &tokens)
{
    QStringList quoted;
    for (const QString &token : tokens)
        quoted.append(quoteToken(token));
    return quoted.join(QLatin1Char(' '));
}

// Quotes can open and close within a token: a"b c"d is the single token ab cd. Outside quotes a
// backslash is an ordinary character.
QStringList DesktopEntry::splitExec(const QString &exec, bool *ok)
{
    QStringList tokens;
    QString current;
    bool inToken = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"'))
                inQuotes = false;
            else if (c == QLatin1Char('\\') && i + 1 < exec.size() && needsBackslashInQuotes(exec.at(i + 1)))
                current += exec.at(++i);
            else
                current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inToken)
                tokens.append(current);
            current.clear();
            inToken = false;
        } else {
            // Set on an opening quote too, so that "" counts as a token although it adds no
            // characters.
            inToken = true;
            if (c == QLatin1Char('"'))
                inQuotes = true;
            else
                current += c;
        }
    }
    if (inToken)
        tokens.append(current);
    // An unclosed quote is reported here, but the tokens gathered so far are still returned.
    if (ok)
        *ok = !inQuotes;
    QStringList result;
    // Field codes are dropped before percent signs are expanded. A literal %f argument is stored
    // as %%f, which is three characters long and so is kept and becomes %f; the other order would
    // lose it.
    for (const QString &token : std::as_const(tokens)) {
        if (!isFieldCode(token))
            result.append(expandPercent(token));
    }
    return result;
}

QByteArray DesktopEntry::toText() const
{
    QByteArray text = kGroup.toUtf8() + "\nType=Application\n";
    // Name is written even when empty, unlike the keys that go through appendKey.
    text += "Name=" + escapeValue(name).toUtf8() + '\n';
    appendKey(text, "Comment", comment);
    appendKey(text, "Exec", joinExec(exec));
    appendKey(text, "Path", path);
    appendKey(text, "Icon", icon);
    text += "Terminal=false\n";
    return text;
}

bool DesktopEntry::fromText(const QByteArray &text, DesktopEntry *entry)
{
    DesktopEntry read;
    bool inGroup = false;
    bool found = false;
    bool execOk = true;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Another group header switches reading off again, so keys of additional groups cannot
            // overwrite those of the main one.
            inGroup = line == kGroup;
            found = found || inGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign or with nothing before it. The first one separates,
        // so a value may contain more of them.
        if (!inGroup || line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimmed before unescaping, so a leading blank stored as \s survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // Names must match exactly: a localised Name[de] is ignored, and a repeated key replaces
        // the earlier value.
        if (key == QLatin1String("Name"))
            read.name = value;
        else if (key == QLatin1String("Exec"))
            read.exec = splitExec(value, &execOk);
        else if (key == QLatin1String("Path"))
            read.path = value;
        else if (key == QLatin1String("Icon"))
            read.icon = value;
        else if (key == QLatin1String("Comment"))
            read.comment = value;
    }
    if (!found || !execOk)
        return false;
    *entry = read;
    return true;
}

// On failure the reason goes to error when one is given. If setting the mode fails, the new
// content is already in place.
bool DesktopEntry::write(const QString &file, unsigned mode, QString *error) const
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot make the folder of ") + file;
        return false;
    }
    if (!PlatformFiles::replaceFileAtomically(file, toText(), error, mode))
        return false;
    // An entry that was there before keeps its mode through the replacement; ours must have ours.
    if (::chmod(QFile::encodeName(file).constData(), mode) != 0) {
        if (error)
            *error = QStringLiteral("cannot set the mode of ") + file;
        return false;
    }
    return true;
}

// False covers both a file that cannot be opened and text that fromText() rejects; entry is
// unchanged in either case.
bool DesktopEntry::read(const QString &file, DesktopEntry *entry)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return fromText(in.readAll(), entry);
}

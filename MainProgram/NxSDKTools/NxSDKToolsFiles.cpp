// Whole-folder removal and the JSON file readers.
#include "NxSDKTools/NxSDKTools.h"

#include <QFile>
#include <QJsonParseError>

// The "\\?\" prefix is taken off first, since on Linux it would count as ordinary characters of a
// name and point at another folder.
bool NxSDKTools::removeDirectoryLongPathRecursively(const QString &folder, bool continueOnErrors, bool keepFolder,
                                                    const SafeRemoval::FileOperations *operations, int workers)
{
    return SafeRemoval::removeFolder(stripLongPathPrefix(folder), continueOnErrors, keepFolder, operations, workers);
}

std::optional<QString> NxSDKTools::readTextFileUtf8(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // An empty file gives a present but empty text, so callers can tell it from a file that did
    // not open. Bytes that are not valid UTF-8 become replacement characters and do not fail the
    // read.
    return QString::fromUtf8(file.readAll());
}

bool NxSDKTools::isJsonFileValid(const QString &path, QString *error)
{
    const std::optional<QString> text = readTextFileUtf8(path, error);
    if (!text)
        return false;
    // The parsed document is dropped; only the parser's verdict counts. On success error is left
    // as the caller had it.
    QJsonParseError parseError;
    QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return false;
    }
    return true;
}

std::optional<QJsonDocument> NxSDKTools::loadJsonDocument(const QString &path, QString *error)
{
    const std::optional<QString> text = readTextFileUtf8(path, error);
    if (!text)
        return std::nullopt;
    // Returns nullopt itself, so each refusal below can store its reason and leave in one
    // statement.
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // Tested before parsing so that an empty file gets its own reason and not the parser's text.
    if (text->isEmpty())
        return fail(QStringLiteral("JSON string is empty"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (document.isNull())
        return fail(QStringLiteral("JSON document is null"));
    return document;
}

// Searches from the back and stops at the first entry with text: "A", "", "B", "" gives "B". An
// empty list, or one of empty entries, gives an empty string.
std::wstring NxSDKTools::biosVersionFromWmi(const QStringList &biosVersions)
{
    for (auto it = biosVersions.crbegin(); it != biosVersions.crend(); ++it) {
        if (!it->isEmpty())
            return it->toStdWString();
    }
    return std::wstring();
}

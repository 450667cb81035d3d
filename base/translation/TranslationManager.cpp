/*
 * Keeps the table of user-visible texts in memory and looks them up by context, key and language.
 * A table comes from a given path, the last download or the built-in resource, in that order; the
 * first two are decrypted before parsing. init() sets the language and installs a table, using one
 * parsed earlier by prepareInBackground() if it still matches the file. The version file names the
 * current download, so the update methods, the path methods and the choice of table all depend on
 * it. When an encrypted table cannot be decrypted or parsed, the built-in one takes its place.
 */
#include "translation/TranslationManager.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"
#include "dctool/AesManager.h"
#include "platform/PlatformPaths.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QJsonArray>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <exception>
#include <string>
#include <vector>

namespace {

const QString kBuiltInTable = QStringLiteral(":/translator/translations.xml");
const QString kGlobalContext = QStringLiteral("Global");
const QString kEnglish = QStringLiteral("en_US");
const QString kVersionKey = QStringLiteral("langVersion");

// The position in this array is the numeric value in the Language enum, for example index 6 is
// fr_FR, and both conversions rely on it. A new language must be added at the same place in both.
const char *const kLanguageCodes[] = {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR", "th_TH",
                                      "fr_FR", "de_DE", "es_LA", "ru_RU", "pt_BR", "id_ID"};
constexpr int kLanguageCount = int(sizeof(kLanguageCodes) / sizeof(kLanguageCodes[0]));

// A downloaded table is one line of Base64: the AES-CBC encryption, under the suite's shared
// key pair, of the table's UTF-8 XML text.
bool decryptTable(const QByteArray &base64, QByteArray &plain, QString *error)
{
    const std::string &pair = AesManager::OPENAPI;
    // Splits at the first comma. Without one, substr(0, npos) takes the entire string as the first
    // part and the second part is empty.
    const std::size_t comma = pair.find(',');
    try {
        const AesManager aes(pair.substr(0, comma), comma == std::string::npos ? std::string() : pair.substr(comma + 1));
        const std::vector<unsigned char> bytes = aes.decrypt(base64.toStdString());
        // Copies the bytes, as the vector dies with this block. An empty result is still a success
        // here; the callers reject it as empty XML.
        plain = QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        return true;
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        // Exceptions end here and become a false result with their text, so callers handle a bad
        // table as an ordinary failure. The output stays untouched, since it is assigned only
        // after decryption has succeeded.
        return false;
    }
}

bool isAsciiLetterOrDigit(QChar c)
{
    // Compares against ASCII ranges because QChar::isLetterOrDigit() would also accept letters and
    // digits of other scripts, and the version becomes a file name.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace

TranslationManager::TranslationManager()
{
#ifdef GROUNDKIT_BUILTIN_CATALOGUE
    // Registers the compiled-in resource explicitly. In a static library the linker can drop the
    // automatic registration, and the ":/" path would then not open.
    Q_INIT_RESOURCE(translations);
#endif
}

TranslationManager *TranslationManager::instance()
{
    // Built on the first call, which C++ makes thread-safe, and destroyed at program exit. Callers
    // must not delete the pointer.
    static TranslationManager manager;
    return &manager;
}

// Both init() and prepareInBackground() decide through this method, so they agree unless the files
// change in between. A table given by path counts as encrypted, just like a downloaded one; only
// the resource is read as plain XML.
TranslationManager::Choice TranslationManager::chooseTable(const QString &tablePath) const
{
    const QString downloaded = langFilePath();
    if (!tablePath.isEmpty() && QFileInfo::exists(tablePath))
        return {tablePath, true};
    if (!downloaded.isEmpty() && QFileInfo::exists(downloaded))
        return {downloaded, true};
    return {kBuiltInTable, false};
}

bool TranslationManager::init(const QString &languageCode, const QString &tablePath)
{
    const Choice choice = chooseTable(tablePath);
    const QString &path = choice.path;
    const bool encrypted = choice.encrypted;
    // The language is set before the table is loaded, so a slot on sigLanguageChanged still sees
    // the table from before this call.
    setCurrentLanguage(stringToLanguage(languageCode));
    // The file is read here only if no prepared table can be taken. A true result may also mean
    // that loadFromFile() fell back to the built-in table, although the log line names the chosen
    // path.
    const bool loaded = takePrepared(choice) || loadFromFile(path, encrypted);
    if (loaded) {
        qInfo() << "TranslationManager: init success, Loaded file:" << path << ", isEncrypted:" << encrypted
                << ", language:" << languageCode << ", version:" << langVersion();
    } else {
        qWarning() << "TranslationManager: init fail, Cannot load file:" << path << ", isEncrypted:" << encrypted
                   << ", language:" << languageCode << ", version:" << langVersion();
    }
    return loaded;
}

QString TranslationManager::translate(const QString &key, const QString &context) const
{
    return translate(key, context, m_language);
}

// Tries the key's own context, then Global, both in the wanted language, then English in the own
// context, and finally returns the key itself. A French text in Global therefore wins over an
// English one in the own context. An empty text counts as missing at each step.
QString TranslationManager::translate(const QString &key, const QString &context, Language language) const
{
    const QString code = languageToString(language);
    const auto own = m_table.constFind(makeKey(context, key));
    if (own != m_table.cend()) {
        const QString text = own->value(code);
        if (!text.isEmpty())
            return text;
    }
    if (context != kGlobalContext) {
        const auto global = m_table.constFind(makeKey(kGlobalContext, key));
        if (global != m_table.cend()) {
            const QString text = global->value(code);
            if (!text.isEmpty())
                return text;
        }
    }
    // For English the own context has already been searched above, so the fallback below could
    // find nothing new.
    if (code == kEnglish || m_table.isEmpty())
        return key;
    if (own != m_table.cend()) {
        const QString text = own->value(kEnglish);
        if (!text.isEmpty())
            return text;
    }
    return key;
}

QString TranslationManager::translate(const QString &key, const QString &context, const QString &languageCode) const
{
    return translate(key, context, stringToLanguage(languageCode));
}

// Looks in the given context only and ignores the Global fallback, so translate() can find a text
// for a key that is reported absent here.
bool TranslationManager::hasKey(const QString &key, const QString &context) const
{
    return m_table.contains(makeKey(context, key));
}

void TranslationManager::setCurrentLanguage(Language language)
{
    // No signal is sent when nothing changes, which spares listeners a needless refresh.
    if (language == m_language)
        return;
    m_language = language;
    // Emitted after the member is set, so a slot that asks for the current language gets the new
    // one.
    emit sigLanguageChanged(languageToString(language));
}

void TranslationManager::setCurrentLanguage(const QString &languageCode)
{
    setCurrentLanguage(stringToLanguage(languageCode));
}

Language TranslationManager::currentLanguage() const
{
    return m_language;
}

QString TranslationManager::currentLanguageString() const
{
    return languageToString(m_language);
}

QString TranslationManager::languageToString(Language language) const
{
    const int index = int(language);
    // An enum can hold a number outside the list, such as a stored 12, which would read past the
    // array; it becomes English.
    if (index < 0 || index >= kLanguageCount)
        return kEnglish;
    return QString::fromLatin1(kLanguageCodes[index]);
}

// The match is exact, including case and underscore: "fr_FR" is found, while "fr-FR" or "fr" ends
// as en_US.
Language TranslationManager::stringToLanguage(const QString &code) const
{
    for (int index = 0; index < kLanguageCount; ++index) {
        if (code == QLatin1String(kLanguageCodes[index]))
            return Language(index);
    }
    return en_US;
}

QString TranslationManager::langFileDir() const
{
    return QDir::toNativeSeparators(PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal"))
           + QDir::separator() + QStringLiteral("lang");
}

QString TranslationManager::langFileConfigPath() const
{
    return langFileDir() + QDir::separator() + QStringLiteral("langConf.dat");
}

QString TranslationManager::langFilePath() const
{
    const QString version = langVersion();
    if (version.isEmpty())
        return QString(); // no table downloaded yet
    // The version comes from a file on disk that may hold anything, so it is checked again before
    // it becomes part of a path. The empty result tells callers that there is no downloaded table.
    if (!isUsableVersion(version)) {
        qWarning() << "TranslationManager: stored version is not a usable file name:" << version;
        return QString();
    }
    return langFileDir() + QDir::separator() + version + QStringLiteral(".dat");
}

// Reads the file on each call and keeps no copy, so a version stored by updateLangVersion() takes
// effect at once in langFilePath() and checkNeedUpdate().
QString TranslationManager::langVersion() const
{
    const QString path = langFileConfigPath();
    if (!QFileInfo::exists(path))
        return QString();
    return CommonSDKTools::getInfoByString(path, kVersionKey);
}

bool TranslationManager::checkNeedUpdate(const QString &version) const
{
    if (!isUsableVersion(version)) {
        qWarning() << "TranslationManager: refuse translation version:" << version;
        return false;
    }
    // An equal version still needs a download if its table is gone: with "1.2" stored but
    // "1.2.dat" deleted the answer is true. Versions are compared for equality only, so an older
    // one also counts as an update.
    if (version == langVersion())
        return !QFileInfo::exists(langFilePath());
    return true;
}

bool TranslationManager::updateLangVersion(const QString &version)
{
    if (!isUsableVersion(version)) {
        qWarning() << "TranslationManager: refuse translation version:" << version;
        return false;
    }
    const QString path = langFileConfigPath();
    if (CommonSDKTools::updateInfoByString(path, kVersionKey, version))
        return true;
    // The version file is only a cache of the last download: a damaged one is written anew,
    // else every start would download the table again and never record it.
    const int status = InfoFile::loadJsonFromFileWithRetry(path, 3).status;
    // A file that loads, or is missing, is not damaged, so the failed update had another cause and
    // rewriting is not the answer.
    if (status == InfoFile::Loaded || status == InfoFile::Missing)
        return false;
    qWarning() << "TranslationManager: version file damaged, written anew:" << path << "status" << status;
    return CommonSDKTools::saveJsonToFile(path, QJsonArray{QJsonObject{{kVersionKey, version}}});
}

void TranslationManager::updateTranslationData(const QString &version, const QString &path, bool encrypted)
{
    if (!isUsableVersion(version)) {
        qWarning() << "TranslationManager: refuse translation version:" << version;
        return;
    }
    // Must be read before updateLangVersion(), because the path follows the stored version and
    // would afterwards name the new file.
    const QString oldFile = langFilePath();
    // With an unchanged version the old file may be the very one about to be loaded, so it is
    // kept.
    if (version != langVersion() && !oldFile.isEmpty() && QFileInfo::exists(oldFile))
        removeDownloadedFile(oldFile);
    updateLangVersion(version);
    loadFromFile(path, encrypted);
    // Sent even though the language is the same, because the texts behind it may have changed and
    // listeners must fetch them again.
    emit sigLanguageChanged(currentLanguageString());
}

void TranslationManager::prepareInBackground(const QString &tablePath)
{
    // The choice is made on the calling thread and copied into the lambda, so the worker never
    // touches the manager.
    const Choice choice = chooseTable(tablePath);
    // A future from std::async waits in its destructor, so replacing an unfinished preparation, or
    // destroying the manager, blocks until that thread is done.
    m_prepared = std::make_unique<std::future<Prepared>>(
        std::async(std::launch::async, [choice] { return readWholeTable(choice); }));
}

// Runs on the preparing thread: touches nothing but its argument and logs nothing (a failure
// is left to init(), which reads the file again and reports it as ever).
TranslationManager::Prepared TranslationManager::readWholeTable(const Choice &choice)
{
    Prepared prepared;
    // Recorded even if reading fails later, so takePrepared() can compare them with what init()
    // chose. A result without a table marks the failure.
    prepared.path = choice.path;
    prepared.encrypted = choice.encrypted;
    QFile file(choice.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return prepared;
    const QByteArray content = file.readAll();
    // The state of what was read: init() takes the table only while the file is still so.
    const QFileInfo info(file);
    prepared.size = info.size();
    prepared.modified = info.lastModified();
    file.close();
    QByteArray plain = content;
    QString error;
    if (choice.encrypted && !decryptTable(content, plain, &error))
        return prepared;
    const QString xml = QString::fromUtf8(plain);
    Table table;
    // Parsed into a local table, so entries read before an error are never handed over as a usable
    // result.
    if (xml.isEmpty() || !parseTable(xml, table, &error))
        return prepared;
    prepared.table = std::move(table);
    return prepared;
}

bool TranslationManager::takePrepared(const Choice &choice)
{
    if (!m_prepared)
        return false;
    // Waits for the worker if it is still running. The result is used once: after the reset a
    // later init() reads the file itself.
    Prepared prepared = m_prepared->get();
    m_prepared.reset();
    if (!prepared.table || prepared.path != choice.path || prepared.encrypted != choice.encrypted)
        return false;
    const QFileInfo now(choice.path);
    // A file replaced since the preparation differs in size or time, and its old content must not
    // be installed.
    if (now.size() != prepared.size || now.lastModified() != prepared.modified)
        return false;
    m_table = std::move(*prepared.table);
    return true;
}

bool TranslationManager::loadFromFile(const QString &path, bool encrypted)
{
    QFile file(path);
    // A file that cannot be opened leaves the current table as it was and does not trigger the
    // built-in fallback, unlike one that opens but cannot be decoded.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "TranslationManager: Cannot open file:" << path;
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    if (!encrypted)
        return loadXml(QString::fromUtf8(content));

    QByteArray plain;
    QString error;
    if (!decryptTable(content, plain, &error))
        return loadBuiltInAfterFailure(path, QStringLiteral("Decryption failed, back to base file error: ") + error);
    // A table that decrypts but does not read whole (a damaged download) would otherwise
    // leave most texts showing as their keys, at every start, until the next version.
    Table table;
    const QString xml = QString::fromUtf8(plain);
    if (xml.isEmpty() || !parseTable(xml, table, &error))
        return loadBuiltInAfterFailure(path, QStringLiteral("Downloaded table unreadable, back to base file error: ") + error);
    // Replaced only after the entire text has parsed, so a damaged download never mixes with the
    // table in use.
    m_table = table;
    return true;
}

bool TranslationManager::loadBuiltInAfterFailure(const QString &path, const QString &reason)
{
    qWarning().noquote() << QStringLiteral("TranslationManager: ") + reason;
    // With the damaged file gone, chooseTable() no longer picks it and checkNeedUpdate() asks for
    // the same version again. A table given from outside the language folder is not deleted.
    removeDownloadedFile(path);
    QFile builtIn(kBuiltInTable);
    if (!builtIn.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "TranslationManager:back to base file, Cannot open file: /translator/translations.xml";
        return false;
    }
    return loadXml(QString::fromUtf8(builtIn.readAll()));
}

bool TranslationManager::loadXml(const QString &xml)
{
    if (xml.isEmpty()) {
        qWarning() << "TranslationManager: XML content is empty";
        return false;
    }
    // Cleared only once there is text to parse, so empty content leaves the previous table in
    // place.
    m_table.clear();
    QString error;
    // The entries read before an error stay: a plain table is the built-in one, and what it
    // holds up to the damage is better than nothing.
    if (!parseTable(xml, m_table, &error)) {
        qWarning() << "TranslationManager: XML parse error:" << error;
        return false;
    }
    return true;
}

// Downloaded tables are only ever deleted inside the language folder.
bool TranslationManager::removeDownloadedFile(const QString &path) const
{
    const QString folder = langFileDir();
    const QFileInfo info(path);
    // The folder itself and any directory are refused too, so only a single file can go. Both
    // paths are cleaned first, so that "." and ".." parts do not hide that they are equal.
    if (!SafePath::isInside(folder, info.absoluteFilePath()) || QDir::cleanPath(info.absoluteFilePath()) == QDir::cleanPath(folder)
        || info.isDir()) {
        qWarning() << "TranslationManager: refuse to delete a file outside the language folder:" << path;
        return false;
    }
    return QFile::remove(path);
}

// Walks the XML once, remembering the current context and key. With context name "Login",
// translation key "ok" and a child en_US holding "OK", the table gets "Login::ok" with the entry
// en_US = "OK".
bool TranslationManager::parseTable(const QString &xml, Table &table, QString *error)
{
    QXmlStreamReader reader(xml);
    QString context;
    QString key;
    Entry entry;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("context")) {
                const QString contextName = reader.attributes().value(QLatin1String("name")).toString();
                // A context without a name leaves the previous one in force, and the closing tag
                // does not reset it either.
                if (!contextName.isEmpty())
                    context = contextName;
            } else if (name == QLatin1String("translation")) {
                const QString keyName = reader.attributes().value(QLatin1String("key")).toString();
                if (!keyName.isEmpty()) {
                    key = keyName;
                    entry.clear();
                }
            } else if (!key.isEmpty()) {
                const QString language = name.toString();
                // Any child tag is taken as a language code, and its text is read up to its
                // closing tag. Nested markup inside a text raises a reader error, which ends the
                // loop.
                entry.insert(language, reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("translation") && !key.isEmpty()) {
            // An entry is stored only when its translation closes. If a context repeats a key, the
            // later entry replaces the earlier one.
            table.insert(makeKey(context, key), entry);
            key.clear();
            entry.clear();
        }
    }
    // Entries stored before the error remain in the caller's table, so a caller that needs all or
    // nothing must pass a temporary one.
    if (reader.hasError()) {
        *error = reader.errorString();
        return false;
    }
    return true;
}

QString TranslationManager::makeKey(const QString &context, const QString &key)
{
    // Storing and looking up must build the name in the same way, so both go through here.
    return context + QStringLiteral("::") + key;
}

bool TranslationManager::isUsableVersion(const QString &version)
{
    // The version names a file: "<version>.dat" in the language folder.
    if (version.isEmpty() || version.size() > 64)
        return false;
    // Both consist of permitted characters, so the loop below would let them through.
    if (version == QLatin1String(".") || version == QLatin1String(".."))
        return false;
    // Slashes, backslashes and colons are not in the list, so a version cannot point to another
    // folder: "1.4-rc_1" passes, "../x" fails at the slash.
    for (const QChar c : version) {
        if (!isAsciiLetterOrDigit(c) && c != QLatin1Char('.') && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

#pragma once

#include "groundkit_global.h"

#include "translation/Language.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <future>
#include <memory>
#include <optional>

// Every user-visible text of the suite in all its languages. The table comes from the
// built-in catalogue ":/translator/translations.xml" or from a newer, encrypted table the
// launcher downloads into langFileDir(). One instance per process, used on the GUI thread only.
class GROUNDKIT_EXPORT TranslationManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TranslationManager)

public:
    static TranslationManager *instance();

    // Sets the language, then loads the table: the given file (encrypted) when it exists, else
    // the downloaded table of the stored version, else the built-in catalogue.
    bool init(const QString &languageCode, const QString &tablePath);

    // Reads, decrypts and parses the table init() would load for tablePath now, on a thread of
    // its own, so that init() finds it ready instead of spending that time on the GUI thread.
    // init() takes it only when it chooses the same file, unchanged since it was read, and the
    // whole table read; in every other case init() loads as it always does.
    void prepareInBackground(const QString &tablePath);

    // The text of key in context: the language's text in the context, then in "Global", then
    // the English text in the context, then the key itself.
    QString translate(const QString &key, const QString &context) const;
    QString translate(const QString &key, const QString &context, Language language) const;
    QString translate(const QString &key, const QString &context, const QString &languageCode) const;
    bool hasKey(const QString &key, const QString &context) const;

    void setCurrentLanguage(Language language);
    void setCurrentLanguage(const QString &languageCode);
    Language currentLanguage() const;
    QString currentLanguageString() const;
    QString languageToString(Language language) const;
    Language stringToLanguage(const QString &code) const;

    // <APPDATA>/VeldmarkLauncherGlobal/lang, its "langConf.dat" and "<langVersion>.dat".
    QString langFileDir() const;
    QString langFileConfigPath() const;
    // Empty when the stored version is not usable as a file name.
    QString langFilePath() const;
    QString langVersion() const;

    // True when a table of this version should be downloaded. A version that cannot name a
    // file in the language folder is refused (false).
    bool checkNeedUpdate(const QString &version) const;
    bool updateLangVersion(const QString &version);
    // Installs a downloaded table the caller saved at path: removes the old version's file,
    // stores the version, loads the table and tells every listener to re-translate.
    void updateTranslationData(const QString &version, const QString &path, bool encrypted);

signals:
    void sigLanguageChanged(const QString &newLang);

private:
    using Entry = QMap<QString, QString>;
    using Table = QMap<QString, Entry>;

    struct Choice
    {
        QString path;
        bool encrypted = false;
    };
    // A table read off the GUI thread, and the file's state when it was read.
    struct Prepared
    {
        QString path;
        bool encrypted = false;
        qint64 size = -1;
        QDateTime modified;
        std::optional<Table> table;
    };

    TranslationManager();

    Choice chooseTable(const QString &tablePath) const;
    static Prepared readWholeTable(const Choice &choice);
    bool takePrepared(const Choice &choice);

    bool loadFromFile(const QString &path, bool encrypted);
    bool loadXml(const QString &xml);
    bool loadBuiltInAfterFailure(const QString &path, const QString &reason);
    bool removeDownloadedFile(const QString &path) const;
    static bool parseTable(const QString &xml, Table &table, QString *error);
    static QString makeKey(const QString &context, const QString &key);
    // Letters, digits, '.', '_' and '-' only, and neither "." nor "..": a version names a file
    // that is later deleted, so it must never reach outside the language folder.
    static bool isUsableVersion(const QString &version);

    Table m_table;
    Language m_language = en_US;
    std::unique_ptr<std::future<Prepared>> m_prepared;
};

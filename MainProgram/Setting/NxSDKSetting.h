#pragma once

#include <QFont>
#include <QMutex>
#include <QObject>
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The launcher's own user settings, kept in memory and written through at once: most of them
// to "app.conf.dat" beside the program, the account values and the language to the launcher's
// uninstall entry. One process-wide store; tests make their own over a file of theirs.
class QJsonObject;

class NxSDKSetting : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKSetting)

public:
    // The store over confFilePath(), made and loaded on the first call; lives until exit.
    static NxSDKSetting *instance();

    // A store over the given "app.conf.dat", loaded at once.
    explicit NxSDKSetting(const QString &confFile, QObject *parent = nullptr);
    ~NxSDKSetting() override;

    QString language() const;
    QString account() const;
    // Newest first, at most five names.
    QStringList accountHistory() const;
    QString latestLauncherVersion() const;
    QString resourceDirName() const;
    QString biosCheckGuideUrl() const;
    QString biosCheckGuideUrlLang() const;
    bool isBiosCheckFailed() const;
    bool isDirectClose() const;
    bool isFirstStart() const;
    bool isUpdateLauncherSilence() const;
    // Bytes per second; 0 for no limit.
    qint64 downloadSpeed() const;
    qint64 downloadSpeedLimit() const;

    void setDirectClose(bool directClose);
    void setFirstStart(bool firstStart);
    void setDownloadSpeed(qint64 bytesPerSecond);
    void setDownloadSpeedLimit(qint64 bytesPerSecond);
    void setResourceDirName(const QString &name);
    void setLanguage(const QString &language);
    // The guide address and its language are kept only while the check has failed.
    void setBiosCheckState(bool failed, const QString &guideUrl, const QString &guideUrlLang);
    // Memory only: the latest version the last update check named.
    void setLatestLauncherVersion(const QString &version);
    // Puts the name at the front of the history and makes it the current account.
    void addAccount(const QString &name);
    // Takes the name out of the history; the next newest becomes current when it was current.
    void removeAccount(const QString &name);

    // A style-sheet font family for the language, in single quotes. Defined among the views
    // (NxSDKSettingFonts.cpp): the style manager holds the families.
    static QString fontFamilyForLang(const QString &language, QFont::Weight weight);
    // "app.conf.dat" in the program's folder.
    static QString confFilePath();
    // The launcher's data folder and the content template folder in it, native separators.
    static QString appDataDir();
    static QString templateDir();

signals:
    // Relayed for the main window, which sees the network go away, to the views that care.
    void sigNetworkdisconnected();

private:
    // The file's first object holding each key holds its value (a damaged file holds none).
    bool fileHolds(const QHash<QString, QJsonValue> &fields) const;
    void loadSettings();
    void loadAccounts();
    void takeFileObject(const QJsonObject &object);
    void writeAccounts(const QString &current, const QStringList &history) const;

    const QString m_confFile;
    mutable QMutex m_mutex;
    qint64 m_downloadSpeed = 0;
    qint64 m_downloadSpeedLimit = 0;
    QString m_latestLauncherVersion;
    QString m_language;
    QString m_resourceDirName;
    QString m_account;
    QString m_biosCheckGuideUrl;
    QString m_biosCheckGuideUrlLang;
    QStringList m_accountHistory;
    bool m_firstStart = true;
    bool m_biosCheckFailed = false;
    bool m_directClose = false;
    bool m_updateLauncherSilence = false;
};

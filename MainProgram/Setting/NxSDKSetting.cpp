/*
 * Holds the launcher's settings in memory behind one mutex and writes changes through to their
 * place on disk. The constructor loads the account values from the uninstall registry entry and
 * then the rest from the JSON settings file. Getters return copies taken under the lock; most
 * setters update the file and the member in one locked step. The account functions and the
 * language setter release the lock before they touch the registry.
 */
#include "Setting/NxSDKSetting.h"

#include "LauncherConstants.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"

#include "commontool/CommonSDKTools.h"
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr int kLoadStepSettings = 70;
constexpr int kAccountHistoryLimit = 5;

// These names are the keys in the saved file. Changing one leaves existing values unread, and the
// setting falls back to its member default.
const QString kLang = QStringLiteral("lang");
const QString kDirectClose = QStringLiteral("DirectClose");
const QString kUpdateLauncherSilence = QStringLiteral("UpdateLauncherSilence");
const QString kFirstStart = QStringLiteral("FirstStart");
const QString kBiosCheckFailed = QStringLiteral("BiosCheckFailed");
const QString kBiosCheckGuideUrl = QStringLiteral("BiosCheckGuideUrl");
const QString kBiosCheckGuideUrlLang = QStringLiteral("BiosCheckGuideUrlLang");
const QString kResourceDirName = QStringLiteral("ResourceDirName");
const QString kDownloadSpeed = QStringLiteral("DownloadSpeed");
const QString kDownloadSpeedLimit = QStringLiteral("DownloadSpeedLimit");

// Value names in the uninstall registry entry, not in the settings file. Language lives in both
// places, under a different name in each.
const QString kRegistryAccount = QStringLiteral("account");
const QString kRegistryAccountHistory = QStringLiteral("accountHistory");
const QString kRegistryLanguage = QStringLiteral("language");

// Accepts only a real JSON true: the number 1 and the text "true" both give false.
bool boolOf(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

} // namespace

NxSDKSetting *NxSDKSetting::instance()
{
    // Made once and never destroyed: readers may still come from other threads at exit.
    static NxSDKSetting *const store = new NxSDKSetting(confFilePath());
    return store;
}

NxSDKSetting::NxSDKSetting(const QString &confFile, QObject *parent)
    : QObject(parent)
    , m_confFile(confFile)
{
    loadSettings();
}

NxSDKSetting::~NxSDKSetting() = default;

void NxSDKSetting::loadSettings()
{
    reportAppLifecycleLoadStep(kLoadStepSettings);
    // Must run before the lock below is taken: loadAccounts locks m_mutex itself, and a QMutex is
    // not recursive, so calling it under the lock would deadlock. Being ahead of the file test, it
    // also loads the accounts when there is no settings file.
    loadAccounts();
    QMutexLocker locker(&m_mutex);
    // Without a file this counts as a first start, and the other file-backed settings keep their
    // member defaults.
    if (!QFileInfo::exists(m_confFile)) {
        m_firstStart = true;
        return;
    }
    // Objects in array order: a key in a later object wins.
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(m_confFile);
    for (const QJsonValue &element : array) {
        if (element.isObject())
            takeFileObject(element.toObject());
    }
}

void NxSDKSetting::loadAccounts()
{
    const RegistryKey registry = CommonSDKTools::uninstallRegistry();
    const QString account = registry.value(kRegistryAccount).toString();
    const QString history = registry.value(kRegistryAccountHistory).toString();
    // Empty parts are dropped, so "a,,b" gives two names and an empty value gives none.
    QStringList names = history.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A current account stored without any history becomes a history of one name.
    if (names.isEmpty() && !account.isEmpty())
        names.append(account);
    // The lock covers only the two assignments; the registry is read before it.
    QMutexLocker locker(&m_mutex);
    m_account = account;
    m_accountHistory = names;
}

// Merges one object into the members; the caller holds m_mutex. Each key is tested first, so an
// absent one keeps the value of an earlier object or the default. For example, an object with only
// "lang" followed by one with only "DirectClose" sets both.
void NxSDKSetting::takeFileObject(const QJsonObject &object)
{
    if (object.contains(kLang))
        m_language = object.value(kLang).toString();
    if (object.contains(kDirectClose))
        m_directClose = boolOf(object.value(kDirectClose));
    if (object.contains(kUpdateLauncherSilence))
        m_updateLauncherSilence = boolOf(object.value(kUpdateLauncherSilence));
    if (object.contains(kFirstStart))
        m_firstStart = boolOf(object.value(kFirstStart));
    if (object.contains(kBiosCheckFailed))
        m_biosCheckFailed = boolOf(object.value(kBiosCheckFailed));
    if (object.contains(kBiosCheckGuideUrl))
        m_biosCheckGuideUrl = object.value(kBiosCheckGuideUrl).toString();
    if (object.contains(kBiosCheckGuideUrlLang))
        m_biosCheckGuideUrlLang = object.value(kBiosCheckGuideUrlLang).toString();
    if (object.contains(kResourceDirName))
        m_resourceDirName = object.value(kResourceDirName).toString();
    // Read as a 64-bit integer, matching how the setter writes it. A value that is not a whole
    // number reads as 0.
    if (object.contains(kDownloadSpeed))
        m_downloadSpeed = object.value(kDownloadSpeed).toInteger();
    if (object.contains(kDownloadSpeedLimit))
        m_downloadSpeedLimit = object.value(kDownloadSpeedLimit).toInteger();
}

// The copy is made while the lock is held, because a setter on another thread may replace the
// string. The other getters work the same way.
QString NxSDKSetting::language() const
{
    QMutexLocker locker(&m_mutex);
    return m_language;
}

QString NxSDKSetting::account() const
{
    QMutexLocker locker(&m_mutex);
    return m_account;
}

QStringList NxSDKSetting::accountHistory() const
{
    QMutexLocker locker(&m_mutex);
    return m_accountHistory;
}

QString NxSDKSetting::latestLauncherVersion() const
{
    QMutexLocker locker(&m_mutex);
    return m_latestLauncherVersion;
}

QString NxSDKSetting::resourceDirName() const
{
    QMutexLocker locker(&m_mutex);
    return m_resourceDirName;
}

QString NxSDKSetting::biosCheckGuideUrl() const
{
    QMutexLocker locker(&m_mutex);
    return m_biosCheckGuideUrl;
}

QString NxSDKSetting::biosCheckGuideUrlLang() const
{
    QMutexLocker locker(&m_mutex);
    return m_biosCheckGuideUrlLang;
}

bool NxSDKSetting::isBiosCheckFailed() const
{
    QMutexLocker locker(&m_mutex);
    return m_biosCheckFailed;
}

bool NxSDKSetting::isDirectClose() const
{
    QMutexLocker locker(&m_mutex);
    return m_directClose;
}

bool NxSDKSetting::isFirstStart() const
{
    QMutexLocker locker(&m_mutex);
    return m_firstStart;
}

bool NxSDKSetting::isUpdateLauncherSilence() const
{
    QMutexLocker locker(&m_mutex);
    return m_updateLauncherSilence;
}

qint64 NxSDKSetting::downloadSpeed() const
{
    QMutexLocker locker(&m_mutex);
    return m_downloadSpeed;
}

qint64 NxSDKSetting::downloadSpeedLimit() const
{
    QMutexLocker locker(&m_mutex);
    return m_downloadSpeedLimit;
}

// The file updates are not reported: when the file cannot be updated the value still holds
// for the rest of the run.
void NxSDKSetting::setDirectClose(bool directClose)
{
    // Held across the file write as well as the assignment, so two threads setting different
    // values cannot leave the file with one and memory with the other. The file-backed setters
    // below follow this pattern, and a getter may wait for the write.
    QMutexLocker locker(&m_mutex);
    CommonSDKTools::updateInfoByBool(m_confFile, kDirectClose, directClose);
    m_directClose = directClose;
}

void NxSDKSetting::setFirstStart(bool firstStart)
{
    QMutexLocker locker(&m_mutex);
    CommonSDKTools::updateInfoByBool(m_confFile, kFirstStart, firstStart);
    m_firstStart = firstStart;
}

void NxSDKSetting::setDownloadSpeed(qint64 bytesPerSecond)
{
    QMutexLocker locker(&m_mutex);
    // Written as a 64-bit number, so no value is cut to 32 bits on its way into the file.
    CommonSDKTools::updateInfoFields(m_confFile, {{kDownloadSpeed, QJsonValue(bytesPerSecond)}});
    m_downloadSpeed = bytesPerSecond;
}

void NxSDKSetting::setDownloadSpeedLimit(qint64 bytesPerSecond)
{
    QMutexLocker locker(&m_mutex);
    CommonSDKTools::updateInfoFields(m_confFile, {{kDownloadSpeedLimit, QJsonValue(bytesPerSecond)}});
    m_downloadSpeedLimit = bytesPerSecond;
}

void NxSDKSetting::setResourceDirName(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    CommonSDKTools::updateInfoByString(m_confFile, kResourceDirName, name);
    m_resourceDirName = name;
}

void NxSDKSetting::setLanguage(const QString &language)
{
    {
        QMutexLocker locker(&m_mutex);
        CommonSDKTools::updateInfoByString(m_confFile, kLang, language);
        m_language = language;
    }
    // A copy for the uninstall entry. Loading takes the language from the settings file and does
    // not read this value back.
    CommonSDKTools::uninstallRegistry().setValue(kRegistryLanguage, language);
}

// Lets setBiosCheckState skip a write that would change nothing. The caller holds m_mutex, so no
// setter of this store changes the file between this check and the write that may follow.
bool NxSDKSetting::fileHolds(const QHash<QString, QJsonValue> &fields) const
{
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(m_confFile);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const auto holder = std::find_if(array.begin(), array.end(), [&](const QJsonValue &element) {
            return element.isObject() && element.toObject().contains(it.key());
        });
        // The end test must come first, since the iterator may not be dereferenced there. The
        // comparison covers the JSON type too: a stored 1 does not equal true, so it counts as
        // different and gets rewritten.
        if (holder == array.end() || holder->toObject().value(it.key()) != it.value())
            return false;
    }
    return true;
}

void NxSDKSetting::setBiosCheckState(bool failed, const QString &guideUrl, const QString &guideUrlLang)
{
    // A passed check clears both texts whatever the caller gave, so no guide from an earlier
    // failure remains. With failed = false and any address, the stored values are false, "" and
    // "".
    const QString url = failed ? guideUrl : QString();
    const QString urlLang = failed ? guideUrlLang : QString();
    const QHash<QString, QJsonValue> fields = {{kBiosCheckFailed, QJsonValue(failed)},
                                               {kBiosCheckGuideUrl, QJsonValue(url)},
                                               {kBiosCheckGuideUrlLang, QJsonValue(urlLang)}};
    QMutexLocker locker(&m_mutex);
    // Every device check sets this, nearly always to what the file holds already; a write
    // syncs the file and its folder, and the check runs on the GUI thread.
    if (!fileHolds(fields))
        CommonSDKTools::updateInfoFields(m_confFile, fields);
    // Set whether or not a write was needed, so memory matches the call in either case.
    m_biosCheckFailed = failed;
    m_biosCheckGuideUrl = url;
    m_biosCheckGuideUrlLang = urlLang;
}

void NxSDKSetting::setLatestLauncherVersion(const QString &version)
{
    QMutexLocker locker(&m_mutex);
    m_latestLauncherVersion = version;
}

void NxSDKSetting::addAccount(const QString &name)
{
    // An empty name would be lost on the next load, which skips empty parts, so it is refused
    // here.
    if (name.isEmpty())
        return;
    QString current;
    QStringList history;
    {
        QMutexLocker locker(&m_mutex);
        // Removing before prepending keeps names unique and moves a known one forward: adding c to
        // a,b,c,d,e gives c,a,b,d,e, while adding f gives f,a,b,c,d and drops e.
        m_accountHistory.removeAll(name);
        m_accountHistory.prepend(name);
        // A loop, not a single test: the history loaded from the registry is not shortened, so
        // more than one name may be over the limit.
        while (m_accountHistory.size() > kAccountHistoryLimit)
            m_accountHistory.removeLast();
        m_account = m_accountHistory.first();
        current = m_account;
        history = m_accountHistory;
    }
    // Works on copies taken under the lock, so the registry write neither blocks getters nor reads
    // members that another thread may be changing.
    writeAccounts(current, history);
}

void NxSDKSetting::removeAccount(const QString &name)
{
    if (name.isEmpty())
        return;
    QString current;
    QStringList history;
    {
        QMutexLocker locker(&m_mutex);
        // A name that is not in the history leaves the list as it was; the registry is still
        // rewritten below.
        m_accountHistory.removeAll(name);
        // Only removing the current account changes the current one. From the history b,a with b
        // current, removing b makes a current, and removing a after that leaves an empty account
        // and an empty history.
        if (m_account == name)
            m_account = m_accountHistory.isEmpty() ? QString() : m_accountHistory.first();
        current = m_account;
        history = m_accountHistory;
    }
    writeAccounts(current, history);
}

// Takes its values as arguments instead of reading the members, so it needs no lock.
void NxSDKSetting::writeAccounts(const QString &current, const QStringList &history) const
{
    const RegistryKey registry = CommonSDKTools::uninstallRegistry();
    registry.setValue(kRegistryAccount, current);
    // The comma is the separator loadAccounts splits on; the two must change together.
    registry.setValue(kRegistryAccountHistory, history.join(QLatin1Char(',')));
}

QString NxSDKSetting::confFilePath()
{
    return NxSDKTools::appConfFilePath();
}

QString NxSDKSetting::appDataDir()
{
    // Converted as a whole, so a forward slash inside the root path becomes native too.
    // templateDir relies on this when it appends with the native separator.
    return QDir::toNativeSeparators(PlatformPaths::appDataRoot() + QLatin1Char('/')
                                    + QLatin1String(launcher::kApplicationId));
}

QString NxSDKSetting::templateDir()
{
    return appDataDir() + QDir::separator() + QStringLiteral("template");
}

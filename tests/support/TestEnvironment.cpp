/*
 * Gives a test a temp folder tree and points the process environment at it, so that code and child
 * processes consulting those variables work there. The constructor makes the folders and redirects
 * the variables through setEnv(), which saves what each held before; the destructor puts that
 * back. setSettings() adds a settings file and names it in the environment. The static helpers
 * read and write files, run Python and look up the folders other support code uses.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

QString envOr(const char *name, const QString &fallback)
{
    // A variable that is set but empty counts as not set.
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

} // namespace

TestEnvironment::TestEnvironment()
    : m_dir(QDir::tempPath() + QStringLiteral("/veldmark-test-XXXXXX"))
{
    // Without a folder no variable is changed, so the destructor has nothing to restore.
    if (!m_dir.isValid())
        return;
    const QStringList folders = {"appdata", "programdata", "registry", "config", "data", "cache", "tmp", "home"};
    for (const QString &folder : folders)
        QDir().mkpath(m_dir.filePath(folder));
    QDir().mkpath(m_dir.filePath("xdg-runtime"));
    // The XDG rules want the runtime folder open to its owner alone (mode 0700).
    QFile::setPermissions(m_dir.filePath("xdg-runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("APPDATA", m_dir.filePath("appdata"));
    setEnv("ProgramData", m_dir.filePath("programdata"));
    setEnv("VELDMARK_REGISTRY_ROOT", m_dir.filePath("registry"));
    setEnv("XDG_CONFIG_HOME", m_dir.filePath("config"));
    setEnv("XDG_DATA_HOME", m_dir.filePath("data"));
    setEnv("XDG_CACHE_HOME", m_dir.filePath("cache"));
    setEnv("XDG_RUNTIME_DIR", m_dir.filePath("xdg-runtime"));
    // The constructor makes the parent of this folder, not the folder itself.
    setEnv("VELDMARK_RUNTIME_DIR", m_dir.filePath("xdg-runtime/VeldmarkLauncherGlobal"));
    setEnv("HOME", m_dir.filePath("home"));
    // An empty value unsets the variable, so a settings file named in the outer environment does
    // not reach the test.
    setEnv("VELDMARK_SETTINGS", QString());
}

TestEnvironment::~TestEnvironment()
{
    for (auto it = m_wasSet.cbegin(); it != m_wasSet.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), m_saved.value(it.key()));
        else
            qunsetenv(it.key().constData());
    }
}

void TestEnvironment::setEnv(const char *name, const QString &value)
{
    const QByteArray key(name);
    // The first call for a name saves the outer value and later ones leave it alone: setSettings()
    // changes VELDMARK_SETTINGS again after the constructor, yet the value from before the
    // constructor is restored. The flag is kept because qgetenv() returns an empty array for both
    // an empty and an unset variable.
    if (!m_wasSet.contains(key)) {
        m_wasSet.insert(key, qEnvironmentVariableIsSet(name));
        m_saved.insert(key, qgetenv(name));
    }
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

void TestEnvironment::setSettings(const QMap<QString, QString> &values)
{
    QByteArray text;
    // QMap iterates in key order, so {b: 2, a: 1} is written as "a=1" and then "b=2". Nothing is
    // escaped: a line break inside a value would start a new line in the file.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    const QString file = path(QStringLiteral("settings.ini"));
    // The file is replaced as a whole, so values from an earlier call that are not passed again
    // are gone.
    writeFile(file, text);
    setEnv("VELDMARK_SETTINGS", file);
}

bool TestEnvironment::writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

QByteArray TestEnvironment::readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestEnvironment::runPython(const QString &code, const QStringList &arguments,
                                      const QByteArray &input)
{
    QProcess process;
    process.start(python(), QStringList{QStringLiteral("-c"), code} + arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("python failed: %s", process.readAllStandardError().constData());
        return {};
    }
    // Trimming removes the newline print() adds, and any other whitespace at either end. A script
    // that prints nothing returns the same empty array as a failed one.
    return process.readAllStandardOutput().trimmed();
}

QString TestEnvironment::python()
{
    return envOr("VELDMARK_PYTHON", QStringLiteral("/usr/bin/python3"));
}

QString TestEnvironment::peersDir()
{
    // When this is unset, PeerProcess builds a script path directly under the root, such as
    // "/content_host.py".
    return envOr("VELDMARK_PEERS_DIR", QString());
}

QString TestEnvironment::sourceDir()
{
    return envOr("VELDMARK_SOURCE_DIR", QString());
}

QString TestEnvironment::binDir()
{
    // The fallback is the running test's own folder, which Qt can tell once a QCoreApplication
    // exists.
    return envOr("VELDMARK_BIN_DIR", QCoreApplication::applicationDirPath());
}

QString TestEnvironment::testBinDir()
{
    return envOr("VELDMARK_TEST_BIN_DIR", QCoreApplication::applicationDirPath());
}

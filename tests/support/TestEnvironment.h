#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private root for one test: every location the system writes (application data, program
// data, registry, runtime folder, XDG folders, temp) points into a fresh temporary folder for
// the object's lifetime, and the previous environment comes back when it goes.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes the settings INI file and points VELDMARK_SETTINGS at it. The library under test
    // must re-read it (<lib>::settings::reload()).
    void setSettings(const QMap<QString, QString> &values);

    // Writes a file (making its folders); true when all bytes were written.
    static bool writeFile(const QString &path, const QByteArray &data);
    static QByteArray readFile(const QString &path);

    // Runs Debian's python3 with "-c code" and the arguments, feeding input on stdin; returns
    // its stdout trimmed, or a null array when it fails. Tests use it for expected values
    // computed independently of the code under test.
    static QByteArray runPython(const QString &code, const QStringList &arguments = {},
                                const QByteArray &input = {});

    // Where things are, from the variables ctest sets.
    static QString python();     // Debian's python3
    static QString peersDir();   // tests/peers
    static QString sourceDir();  // the source root
    static QString binDir();     // the built programs and libraries
    static QString testBinDir(); // the built test programs and tools

    // Sets (an empty value: unsets) a variable for the environment's lifetime; the old value
    // comes back when it goes.
    void setEnv(const char *name, const QString &value);

private:

    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_saved;
    QMap<QByteArray, bool> m_wasSet;
};

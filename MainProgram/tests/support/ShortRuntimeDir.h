#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private runtime folder (0700) for one test with a path short enough for the Unix socket
// addresses of the local servers (108 bytes): a folder below the test's temp root, pointed to
// by VELDMARK_RUNTIME_DIR while the object lives.
class ShortRuntimeDir
{
public:
    ShortRuntimeDir();
    ~ShortRuntimeDir();
    ShortRuntimeDir(const ShortRuntimeDir &) = delete;
    ShortRuntimeDir &operator=(const ShortRuntimeDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_wasSet = false;
};

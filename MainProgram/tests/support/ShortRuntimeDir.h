#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private runtime folder (0700) for one test with a path short enough for the Unix socket
// addresses of the local servers (108 bytes, the longest server name being 44): a folder below
// the test's temp root when that is short, else below /tmp (a checkout deep in the file system
// makes the test's temp root too long), pointed to by VELDMARK_RUNTIME_DIR while it lives.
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
    static QString base();

    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_wasSet = false;
};

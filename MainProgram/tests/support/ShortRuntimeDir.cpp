/*
 * Points the runtime folder variable at a fresh private folder and puts the former value back at
 * the end.
 */
#include "ShortRuntimeDir.h"

#include <QDir>
#include <QFile>

namespace {

// Room left for "/r-XXXXXX/" and the longest server name within a socket address.
constexpr int kMaxBaseBytes = 40;

} // namespace

QString ShortRuntimeDir::base()
{
    const QString temp = QDir::tempPath();
    // Counted in encoded bytes, as socket addresses are: 40 + 10 + 44 gives 94, within 108.
    return QFile::encodeName(temp).size() <= kMaxBaseBytes ? temp : QStringLiteral("/tmp");
}

ShortRuntimeDir::ShortRuntimeDir()
    : m_dir(base() + QStringLiteral("/r-XXXXXX"))
    , m_saved(qgetenv("VELDMARK_RUNTIME_DIR"))
    , m_wasSet(qEnvironmentVariableIsSet("VELDMARK_RUNTIME_DIR"))
{
    if (!m_dir.isValid())
        return;
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("VELDMARK_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

ShortRuntimeDir::~ShortRuntimeDir()
{
    // An empty saved value alone cannot tell a variable set to nothing from an unset one.
    if (m_wasSet)
        qputenv("VELDMARK_RUNTIME_DIR", m_saved);
    else
        qunsetenv("VELDMARK_RUNTIME_DIR");
}

#pragma once

#include "payload/PayloadSize.h"

#include "translation/TranslationManager.h"

#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>

// One installer test's world: its own roots (the Program Files folder inside them), ample
// free space, English, and a recorder in the event tracker's place. Whatever a test points
// elsewhere (payload file, archive size, free space) comes back when the world goes.
class InstallerTestWorld
{
public:
    InstallerTestWorld()
    {
        qputenv("ProgramFiles", QFile::encodeName(m_env.path(QStringLiteral("programs"))));
        setFreeBytes(qint64(1) << 40);
        qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
        TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
    }
    ~InstallerTestWorld()
    {
        setCarriedPayloadFile(QString());
        setLauncherArchiveSizeSource({});
        qunsetenv("VELDMARK_FREE_BYTES");
        qunsetenv("ProgramFiles");
    }
    InstallerTestWorld(const InstallerTestWorld &) = delete;
    InstallerTestWorld &operator=(const InstallerTestWorld &) = delete;

    TestEnvironment &env() { return m_env; }
    RecordingEventSink &events() { return m_events; }
    QString path(const QString &relative) const { return m_env.path(relative); }
    // The fresh tree 7-Zip would have left in root.
    static void unpackFreshTree(const QString &root)
    {
        TestEnvironment::writeFile(root + QStringLiteral("/Launcher"), "fresh stub");
        TestEnvironment::writeFile(root + QStringLiteral("/Uninstaller"), "fresh remover");
        TestEnvironment::writeFile(root + QStringLiteral("/1.2.8.2345/VeldmarkLauncherGlobal"), "main");
    }
    // What the free-space check measures for every path.
    static void setFreeBytes(qint64 bytes) { qputenv("VELDMARK_FREE_BYTES", QByteArray::number(bytes)); }

private:
    TestEnvironment m_env;
    RecordingEventSink m_events;
};

/*
 * Builds a main window whose update manager talks to a recording client, and gives it a temporary
 * program folder through an environment variable. Construction prepares the folder and the
 * variable, a window is then made on top, and its manager appears once the window asks the view
 * factory for it. Only after that can an answer from the client open the update dialog.
 */
#include "UpdateWindowKit.h"

#include "Content/LauncherUpdate/launcherupdatemanager.h"

#include "KiteSmallInformationDialog.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

const QString kVersionFolder = QStringLiteral("1.2.8.2345");

// Written aside and renamed, so that a reader never sees half the arguments.
const QByteArray kFakeUpdater = "#!/bin/sh\n"
                                "dir=$(dirname \"$0\")\n"
                                "for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done > \"$dir/argv.part\"\n"
                                "mv \"$dir/argv.part\" \"$dir/argv.txt\"\n";

} // namespace

// The base class is built before the members, so its log() can already be handed to the client.
UpdateViewFactory::UpdateViewFactory() : m_client(log()) {}

UpdateViewFactory::~UpdateViewFactory() = default;

// Made on the first request and kept, so later requests get the same manager. Making it also sends
// the first check.
LauncherUpdateManager *UpdateViewFactory::launcherUpdateManager()
{
    if (!m_manager)
        m_manager = std::make_unique<LauncherUpdateManager>(&m_client, true);
    return m_manager.get();
}

// The old program folder is saved in the initializer list, before the body overwrites the
// variable.
UpdateWindowKit::UpdateWindowKit()
    : m_views(std::make_shared<UpdateViewFactory>())
    , m_game(std::make_shared<UpdatingGameState>())
    , m_savedProgramDir(qgetenv("VELDMARK_PROGRAM_DIR"))
{
    m_views->setGameState(m_game);
    QDir().mkpath(programDir());
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programDir()));
}

UpdateWindowKit::~UpdateWindowKit()
{
    // Environment variables belong to the whole process, so values left here would reach the next
    // kit.
    qputenv("VELDMARK_PROGRAM_DIR", m_savedProgramDir);
    qunsetenv("VELDMARK_FREE_BYTES");
}

std::unique_ptr<VeldmakLauncher> UpdateWindowKit::makeWindow()
{
    MainWindowSystem system = m_base.system();
    // The member is read at each call, so a test can change the answer after the window was built.
    // The kit must outlive the window, as the lambda holds this.
    system.networkReachability = [this] { return reachability; };
    return std::make_unique<VeldmakLauncher>(QStringLiteral("en_US"), nullptr, m_views, system);
}

bool UpdateWindowKit::waitForUpdateConnection()
{
    // The wait runs the event loop, without which the window's delayed step would not come.
    return QTest::qWaitFor([this] { return m_views->manager() != nullptr; }, 10000);
}

std::unique_ptr<VeldmakLauncher> UpdateWindowKit::makeWindowWithOffer(bool forced, const QString &traceId,
                                                                      const QString &order)
{
    auto window = makeWindow();
    // An answer sent before the connection would find no manager listening, and no dialog would
    // open.
    if (!LauncherWindowKit::showAndExpose(*window) || !waitForUpdateConnection())
        return nullptr;
    client().answerUpdate(forced, QStringLiteral("1.2.9.100"), 1048576, traceId, order);
    // Looked up without waiting, so the dialog has to open while the answer is being emitted.
    const auto *dialog = window->findChild<kite_components::KiteSmallInformationDialog *>(QStringLiteral("updateDlg"));
    if (!dialog || !dialog->isVisible())
        return nullptr;
    return window;
}

QList<RecordingEventSink::Event> UpdateWindowKit::installerEvents()
{
    QList<RecordingEventSink::Event> found;
    const QList<RecordingEventSink::Event> events = m_base.sink().events();
    for (const RecordingEventSink::Event &event : events) {
        if (event.name == QLatin1String("installer"))
            found << event;
    }
    return found;
}

void UpdateWindowKit::setFreeBytes(qint64 bytes)
{
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(bytes));
}

QString UpdateWindowKit::installRoot() const
{
    return m_root.path();
}

QString UpdateWindowKit::programDir() const
{
    return m_root.filePath(kVersionFolder);
}

bool UpdateWindowKit::installFakeUpdater()
{
    QFile script(QDir(programDir()).filePath(QStringLiteral("Update")));
    if (!script.open(QIODevice::WriteOnly) || script.write(kFakeUpdater) != kFakeUpdater.size())
        return false;
    // Closing writes out the buffered text before the script can be started.
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A run without arguments leaves an empty file and so gives an empty list, just like no run at
// all.
QStringList UpdateWindowKit::updaterArguments() const
{
    QFile file(QDir(programDir()).filePath(QStringLiteral("argv.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Each argument ends in a newline, so "a\nb\n" splits into "a", "b" and an empty part. One
    // part is dropped, which keeps an argument that is itself empty.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

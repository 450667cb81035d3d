// The game settings window's construction on generated trees of sparse files, and the time until
// the folder's size, counted off the GUI thread, is shown, against `du -sb` of the same tree in
// the same run. Each line gives the construction time beside the game panel's 200 ms lag
// threshold (the goal).
#include "Game/View/gamemenu/gamesettingdialog.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "KiteLabel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kLagThresholdMs = 200;
constexpr int kFilesPerFolder = 100;

// Only the bound folder matters to the walk; every other value stays empty, and no event is fed.
class BoundFolder : public GameStateSource, public GameEventSink
{
public:
    explicit BoundFolder(const QString &path) : m_path(path) {}
    QString veldmarkPath() const override { return m_path; }
    void processEvent(UpdateEvent, const QString &) override {}
    void setStatusChangeCallback(StatusChangeCallback) override {}

private:
    const QString m_path;
};

bool makeTree(const QString &root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/pack%1/set%2").arg(i / 5000).arg(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0 && !QDir().mkpath(folder))
            return false;
        QFile file(folder + QStringLiteral("/chunk%1.pak").arg(i));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 + i))
            return false;
    }
    return true;
}

qint64 g_sizeShownNs = 0;

// The construction's time; the time until the size label carries a value goes to g_sizeShownNs.
qint64 constructionNs(const std::shared_ptr<BoundFolder> &game)
{
    QElapsedTimer timer;
    timer.start();
    auto *dialog = new GameSettingDialog(QStringLiteral("GameControllerWidget"), nullptr, game, game);
    const qint64 elapsed = timer.nsecsElapsed();
    auto *size = dialog->findChild<kite_components::KiteLabel *>(QStringLiteral("GameSettingDialog_sizeLabel"));
    while (size && !size->GetText().back().isLetterOrNumber())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_sizeShownNs = timer.nsecsElapsed();
    delete dialog;
    return elapsed;
}

qint64 duNs(const QString &root)
{
    QProcess du;
    QElapsedTimer timer;
    timer.start();
    du.start(QStringLiteral("du"), {QStringLiteral("-sb"), root});
    du.waitForFinished(-1);
    return timer.nsecsElapsed();
}

// The better of three runs of each, so a busy machine's worst moment counts less.
template<typename F>
qint64 bestOfThree(F run)
{
    qint64 best = run();
    for (int i = 0; i < 2; ++i)
        best = std::min(best, run());
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir programDir;
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programDir.path()));
    QApplication app(argc, argv);
    for (const int files : {1000, 10000, 100000}) {
        QTemporaryDir root;
        if (!root.isValid() || !makeTree(root.path(), files)) {
            std::fprintf(stderr, "could not build a tree of %d files\n", files);
            return 1;
        }
        const auto game = std::make_shared<BoundFolder>(root.path());
        qint64 shown = 0;
        const qint64 dialog = bestOfThree([&shown, &game] {
            const qint64 construction = constructionNs(game);
            shown = shown ? std::min(shown, g_sizeShownNs) : g_sizeShownNs;
            return construction;
        });
        const qint64 du = bestOfThree([&] { return duNs(root.path()); });
        const double dialogMs = double(dialog) / 1e6;
        std::printf("%6d files: construction %.1f ms (goal < %lld ms, %s), size shown after %.1f ms, du -sb %.1f ms\n",
                    files, dialogMs, static_cast<long long>(kLagThresholdMs), dialogMs >= kLagThresholdMs ? "over" : "under",
                    double(shown) / 1e6, double(du) / 1e6);
    }
    return 0;
}

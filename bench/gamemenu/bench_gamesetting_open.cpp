// The game settings window's construction, which walks the bound game folder for its size, on
// generated trees of sparse files, against `du -sb` of the same tree in the same run. Each line
// gives the construction time beside the game panel's 200 ms lag threshold.
#include "Game/View/gamemenu/gamesettingdialog.h"
#include "GameStateSource.h"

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

// Only the bound folder matters to the walk; every other value stays empty.
class BoundFolder : public GameStateSource
{
public:
    explicit BoundFolder(const QString &path) : m_path(path) {}
    QString veldmarkPath() const override { return m_path; }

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

qint64 constructionNs()
{
    QElapsedTimer timer;
    timer.start();
    auto *dialog = new GameSettingDialog(QStringLiteral("GameControllerWidget"));
    const qint64 elapsed = timer.nsecsElapsed();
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
        GameStateSource::install(std::make_shared<BoundFolder>(root.path()));
        const qint64 dialog = bestOfThree(constructionNs);
        const qint64 du = bestOfThree([&] { return duNs(root.path()); });
        const double dialogMs = double(dialog) / 1e6;
        std::printf("%6d files: construction %.1f ms (lag threshold %lld ms, %s), du -sb %.1f ms, ratio %.2f\n", files,
                    dialogMs, static_cast<long long>(kLagThresholdMs), dialogMs >= kLagThresholdMs ? "over" : "under",
                    double(du) / 1e6, du > 0 ? double(dialog) / double(du) : 0.0);
        GameStateSource::install(nullptr);
    }
    return 0;
}

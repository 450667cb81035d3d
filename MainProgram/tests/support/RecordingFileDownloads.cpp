/*
 * Hands out download runs that share one State with the object that made them. A task is recorded
 * by addTask, marked and run by startDownload, and ends in finish, which counts it and emits
 * taskFinished. The outcome set by the test decides whether run fetches the address into the save
 * path or reports a scripted result without any network traffic.
 */
#include "RecordingFileDownloads.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

// Used without a lock, so the recorder and its runs belong on one thread.
struct RecordingFileDownloads::State
{
    QList<Task> tasks;
    int finished = 0;
    Outcome outcome = Outcome::Fetch;
    QNetworkReply::NetworkError error = QNetworkReply::ContentNotFoundError;
    QString errorText;
};

namespace {

class RecordingRun : public FileDownloadRun
{
public:
    RecordingRun(std::shared_ptr<RecordingFileDownloads::State> state, QObject *parent)
        : FileDownloadRun(parent), state(std::move(state)), network(new QNetworkAccessManager(this))
    {
    }

    void addTask(const QString &url, const QString &savePath, bool supportResume, const QString &md5,
                 qint64 totalBytes) override
    {
        RecordingFileDownloads::Task task{url, savePath, supportResume, md5, totalBytes, false};
        // Taken before the append, so it is the new task's place in the list shared by all runs:
        // with two tasks already recorded, the next gets 2.
        indexes.append(int(state->tasks.size()));
        state->tasks.append(task);
    }

    void startDownload(qint64, qint64) override
    {
        // The indexes point into the shared list, so clear() must not come between addTask and
        // startDownload.
        for (int index : std::as_const(indexes)) {
            state->tasks[index].started = true;
            run(state->tasks.at(index));
        }
    }

private:
    void finish(const QString &url, bool success, QNetworkReply::NetworkError error, const QString &text)
    {
        // Counted before the signal, so a slot that asks finishedCount() finds this task included.
        ++state->finished;
        emit taskFinished(url, success, error, text);
    }

    void run(const RecordingFileDownloads::Task &task)
    {
        // Every report comes from the event loop, as the pool's do.
        const QPointer<RecordingRun> self(this);
        if (state->outcome != RecordingFileDownloads::Outcome::Fetch) {
            const bool success = state->outcome == RecordingFileDownloads::Outcome::SucceedWithoutFile;
            const QNetworkReply::NetworkError error = success ? QNetworkReply::NoError : state->error;
            const QString text = success ? QString() : state->errorText;
            // The result is captured by value, so a setOutcome made before the event loop delivers
            // the report does not change it.
            QMetaObject::invokeMethod(
                this, [self, url = task.url, success, error, text] { if (self) self->finish(url, success, error, text); },
                Qt::QueuedConnection);
            return;
        }
        QNetworkReply *reply = network->get(QNetworkRequest(QUrl(task.url)));
        // The task is captured by copy because clear() may have emptied the list by the time the
        // reply finishes.
        connect(reply, &QNetworkReply::finished, this, [this, reply, task] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                finish(task.url, false, reply->error(), reply->errorString());
                return;
            }
            QFile file(task.savePath);
            // Truncating drops any earlier content of the save path. An empty body writes 0 bytes
            // and still succeeds; only a negative result is a failure. The resume flag, MD5 and
            // size are recorded but play no part here.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(reply->readAll()) < 0) {
                finish(task.url, false, QNetworkReply::UnknownContentError, file.errorString());
                return;
            }
            file.close();
            finish(task.url, true, QNetworkReply::NoError, QString());
        });
    }

    std::shared_ptr<RecordingFileDownloads::State> state;
    QNetworkAccessManager *network;
    QList<int> indexes;
};

} // namespace

RecordingFileDownloads::RecordingFileDownloads() : m_state(std::make_shared<State>()) {}

RecordingFileDownloads::~RecordingFileDownloads() = default;

FileDownloadRun::Factory RecordingFileDownloads::factory()
{
    std::shared_ptr<State> state = m_state;
    // The lambda holds the state and not this, so the factory and its runs keep working after the
    // recorder is destroyed.
    return [state](QObject *parent) -> FileDownloadRun * { return new RecordingRun(state, parent); };
}

void RecordingFileDownloads::setOutcome(Outcome outcome, QNetworkReply::NetworkError error, const QString &errorText)
{
    m_state->outcome = outcome;
    m_state->error = error;
    m_state->errorText = errorText;
}

QList<RecordingFileDownloads::Task> RecordingFileDownloads::tasks() const
{
    return m_state->tasks;
}

int RecordingFileDownloads::finishedCount() const
{
    return m_state->finished;
}

void RecordingFileDownloads::clear()
{
    // A task still under way is not cancelled and will add to the new count when it ends. The
    // error and its text may stay, as Fetch does not read them and setOutcome replaces both.
    m_state->tasks.clear();
    m_state->finished = 0;
    m_state->outcome = Outcome::Fetch;
}

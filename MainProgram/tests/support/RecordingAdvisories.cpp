/*
 * Takes the place of the advisory dialogs: each request is noted in m_shown and its callbacks are
 * run as if the user had answered. While m_held is set the callbacks wait in m_waiting, and
 * answer() runs them one request at a time, oldest first; otherwise they run before the show call
 * returns.
 */
#include "RecordingAdvisories.h"

#include <utility>

void RecordingAdvisories::showDeviceCheckDialog(QWidget *parent, QObject *context, std::function<void()> closed)
{
    record(QStringLiteral("DeviceCheckDialog"), {}, parent, context, {std::move(closed)});
}

void RecordingAdvisories::showBiosCheckDialog(const QString &recommendedVersion, const QString &guideUrl,
                                              QWidget *parent, QObject *context, std::function<void()> continued,
                                              std::function<void()> closed)
{
    // The order of the list is the order of the run: continued first, then closed.
    record(QStringLiteral("BIOSCheckDialog"), {recommendedVersion, guideUrl}, parent, context,
           {std::move(continued), std::move(closed)});
}

void RecordingAdvisories::showGpuDriverTipDialog(const QString &gpuModel, const QString &currentVersion,
                                                 const QString &recommendedVersion, const QString &guideUrl,
                                                 QWidget *parent, QObject *context, std::function<void()> continued)
{
    record(QStringLiteral("GPUDriverTipDialog"), {gpuModel, currentVersion, recommendedVersion, guideUrl}, parent,
           context, {std::move(continued)});
}

bool RecordingAdvisories::answer()
{
    if (m_waiting.isEmpty())
        return false;
    // Taken off the queue before it runs, so a callback that shows another advisory or calls
    // answer() meets a queue without this entry.
    run(m_waiting.takeFirst());
    return true;
}

QStringList RecordingAdvisories::names() const
{
    QStringList names;
    for (const Shown &shown : m_shown)
        names.append(shown.name);
    return names;
}

void RecordingAdvisories::clear()
{
    // Waiting callbacks are dropped without being run.
    m_shown.clear();
    m_waiting.clear();
}

void RecordingAdvisories::record(const QString &name, const QStringList &texts, QWidget *parent, QObject *context,
                                 QList<std::function<void()>> steps)
{
    // Noted before any callback runs, so an advisory shown from a callback is listed after this
    // one.
    m_shown.append({name, texts, parent, parent != nullptr});
    Answer answer{context, std::move(steps)};
    if (m_held)
        m_waiting.append(std::move(answer));
    else
        run(answer);
}

void RecordingAdvisories::run(const Answer &answer)
{
    for (const std::function<void()> &step : answer.steps) {
        // Checked for each step: without a context none runs, and an empty function is passed
        // over.
        if (answer.context && step)
            step();
    }
}

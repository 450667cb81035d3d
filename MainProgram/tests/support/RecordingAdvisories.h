#pragma once

#include "NetWork/AdvisoryDialogFactory.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// The device check's advisory windows as a record: each show is kept with its window name, its
// texts and its parent, and answered as the player would (the BIOS advisory's continue, then
// its close; the others' one signal), at once or when the test answers it.
class RecordingAdvisories : public AdvisoryDialogFactory
{
public:
    struct Shown
    {
        QString name;       // "DeviceCheckDialog", "BIOSCheckDialog" or "GPUDriverTipDialog"
        QStringList texts;  // the arguments as given, in order
        QPointer<QWidget> parent;
        bool hadParent = false;
    };

    void showDeviceCheckDialog(QWidget *parent, QObject *context, std::function<void()> closed) override;
    void showBiosCheckDialog(const QString &recommendedVersion, const QString &guideUrl, QWidget *parent,
                             QObject *context, std::function<void()> continued,
                             std::function<void()> closed) override;
    void showGpuDriverTipDialog(const QString &gpuModel, const QString &currentVersion,
                                const QString &recommendedVersion, const QString &guideUrl, QWidget *parent,
                                QObject *context, std::function<void()> continued) override;

    // Later shows wait for answer() instead of being answered at once.
    void setHeld(bool held) { m_held = held; }
    // Answers the oldest waiting show; false when none waits.
    bool answer();
    int waiting() const { return int(m_waiting.size()); }
    QList<Shown> shown() const { return m_shown; }
    QStringList names() const;
    void clear();

private:
    struct Answer
    {
        QPointer<QObject> context;
        QList<std::function<void()>> steps;
    };
    void record(const QString &name, const QStringList &texts, QWidget *parent, QObject *context,
                QList<std::function<void()>> steps);
    static void run(const Answer &answer);

    QList<Shown> m_shown;
    QList<Answer> m_waiting;
    bool m_held = false;
};

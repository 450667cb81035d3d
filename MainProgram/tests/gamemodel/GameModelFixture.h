#pragma once

#include "MachineFixture.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "ScriptedRequestSource.h"

#include "Game/Model/gamestatusmodel.h"
#include "Setting/NxSDKSetting.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <memory>

// One test's game model: a machine over a private install root, a settings store over its own
// file, the scripted launch-server client, a plain window for dialogs and a clock the test
// moves. The log and the event reports are recorded while it lives.
class GameModelFixture
{
public:
    GameModelFixture();
    ~GameModelFixture();
    GameModelFixture(const GameModelFixture &) = delete;
    GameModelFixture &operator=(const GameModelFixture &) = delete;

    MachineFixture &machine() { return m_machine; }
    UpdateContext &context() { return m_machine.context(); }
    ScriptedRequestSource &source() { return m_source; }
    NxSDKSetting &settings() { return m_settings; }
    RecordingEventSink &reports() { return m_reports; }
    MessageLog &log() { return m_log; }
    QWidget &window() { return m_window; }
    QString root() const { return m_machine.root(); }

    // The model over the fixture's services; replaces an earlier one. Without the window the
    // dialog host has none.
    GameStatusModel &makeModel(const GameDownloadStatsFactory &stats = {}, bool withWindow = true);
    GameStatusModel *model() { return m_model.get(); }
    void destroyModel() { m_model.reset(); }

    // The clock the model reads, in ms since the epoch.
    qint64 nowMs = 1'000'000;
    // The removal calls the next model is made with; empty: the system's.
    std::shared_ptr<const SafeRemoval::FileOperations> removal;

    // Moves the machine through a passed resource check of a download click into
    // GameDownloading: installed is written as the installed version (none when empty).
    bool driveToDownloading(const QString &installed, const QString &latest);
    GameResourceState state() { return context().currentState(); }

    // The events fed to the machine so far, as (event name, trace id) in order.
    QList<QPair<QString, QString>> fedEvents() const;
    int fedCount(const QString &event) const;
    // The last of them; an empty pair when none was fed.
    QPair<QString, QString> lastFed() const;

private:
    MessageLog m_log;
    RecordingEventSink m_reports;
    MachineFixture m_machine;
    NxSDKSetting m_settings;
    ScriptedRequestSource m_source;
    QWidget m_window;
    std::unique_ptr<GameStatusModel> m_model;
};

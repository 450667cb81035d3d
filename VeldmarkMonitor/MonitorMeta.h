#pragma once

#include <QString>
#include <QtGlobal>

struct MonitorOptions;

// The game's crash meta file "nxsdk_monitor_meta.json": its process id, where its dumps and
// logs are, where to send them and what to report. The file decides what the monitor reads,
// renames and sends where, so only a regular file of this user that no one else may write
// counts, and only with an https upload address.

inline constexpr char kMonitorMetaFileName[] = "nxsdk_monitor_meta.json";

// Fills options as far as the file parses; true when it is a valid meta file: "upload_url"
// (https), "scan_dir" and "bundle_name" set, and the file safe. pid and shutdown, when given,
// are set only for a valid file (untouched otherwise); pid is 0 when "game_pid" is no whole
// number from 1 to INT32_MAX.
bool readMonitorMeta(const QString &path, MonitorOptions &options, qint64 *pid = nullptr, bool *shutdown = nullptr);

// A pidfd of the process while it runs (not a zombie); -1 for pid 0 or a process that has ended.
int openLiveProcess(qint64 pid);

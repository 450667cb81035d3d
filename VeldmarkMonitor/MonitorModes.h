#pragma once

class DmpUploader;
class QCoreApplication;
struct MonitorOptions;

// The monitor's two ways of running; each returns the program's exit code and runs the event
// loop itself.

// Watches targetPid, uploads the launcher's dumps once it has ended, optionally starts it again.
// 1 for missing options or a process that cannot be attached, 0 otherwise (also when another
// monitor watches the same process).
int runPidMode(QCoreApplication &app, MonitorOptions &options);
// Follows the game through its meta file; 2 when no meta file armed it within 30 attempts.
int runScanMode(QCoreApplication &app, MonitorOptions &options);

// Hands the uploader what it sends and where: folders, address, identity and extra values.
void giveUploaderOptions(DmpUploader &uploader, const MonitorOptions &options);

// The pauses of both modes (settings, shortened in tests), in milliseconds.
namespace monitor_timing {
int armIntervalMs();    // 1000: the arming poll
int recheckIntervalMs(); // 30000: the meta re-check and periodic scan
int finalWaitMs();      // 500: a final scan waiting for running uploads
int finalDelayMs();     // 2000: before the final scan, and PID mode's scan after the target's end
int hardQuitMs();       // 35000: after the final delay, the latest quit
} // namespace monitor_timing

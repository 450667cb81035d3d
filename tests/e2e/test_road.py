"""The player's road through the suite on the demo world, one ctest test a step: the step named
by VELDMARK_ROAD_STEP (or the first argument) runs on the road root build/testroot/e2e_road,
whose servers, display and programs live from the first step to the clean-up. A step's check
that only waits for what the launcher sends in its own time ("<step>_events") is a test of its
own, which runs beside the steps after it."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "road"))
import road  # noqa: E402
import steps_install  # noqa: E402
import steps_game  # noqa: E402
import steps_play  # noqa: E402
import steps_repair  # noqa: E402
import steps_road  # noqa: E402
import steps_selfupdate  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
import steps_uninstall  # noqa: E402

STEPS = {
    "00_world": steps_install.step_world,
    "01_install": steps_install.step_install,
    "02_start": steps_start.step_start,
    "03_signin": steps_signin.step_signin,
    "04_game": steps_game.step_game,
    "05_play": steps_play.step_play,
    "06_update": steps_play.step_update,
    "07_repair": steps_repair.step_repair,
    "08_logs": steps_repair.step_logs,
    "09_selfupdate": steps_selfupdate.step_selfupdate,
    "10_crash": steps_selfupdate.step_crash,
    "11_uninstall": steps_uninstall.step_uninstall,
    "99_cleanup": steps_install.step_cleanup,
}
# check: (the step it checks, which must have passed; the check)
CHECKS = {
    "02_start_events": ("02_start", steps_start.step_start_events),
    "04_game_events": ("04_game", steps_game.step_game_events),
    "05_play_events": ("05_play", steps_play.step_play_events),
}


def main(argv):
    step = argv[0] if argv else os.environ.get("VELDMARK_ROAD_STEP", "")
    build = os.environ.get("VELDMARK_BUILD_DIR", os.path.join(road.SOURCE, "build"))
    if step in CHECKS:
        checked, check = CHECKS[step]
        return steps_road.run_step(step, build, check, checked)
    if step not in STEPS:
        print("no road step %r; the steps: %s" % (step, ", ".join(list(STEPS) + list(CHECKS))))
        return 2
    return steps_road.run_step(step, build, STEPS[step], previous_step(step))


def previous_step(step):
    """The step the road walks just before this one; the clean-up runs whatever came before."""
    names = list(STEPS)
    index = names.index(step)
    return names[index - 1] if 0 < index < len(names) - 1 else None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""The launcher killed while it installs the game, and the install carried on: one ctest test a
row, the row named by the only argument, each on its own root under
build/testroot/e2e_resume, all on the world generated with 64 MiB paks in build/world_resume."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "road"))
import road  # noqa: E402
import steps_resume  # noqa: E402

# row: (nginx's rate for each volume transfer, the kill point, the status button's offer after it)
ROWS = {
    # Slow enough that the four transfers always leave partial volumes behind.
    "download": ("2m", steps_resume.kill_in_download, "continue download"),
    "extraction": ("16m", steps_resume.kill_in_extraction, "continue download"),
    "validation": ("16m", steps_resume.kill_in_validation, "update game"),
}


def main(argv):
    if len(argv) != 1 or argv[0] not in ROWS:
        print("usage: test_resume.py ROW; the rows: %s" % ", ".join(ROWS))
        return 2
    build = os.environ.get("VELDMARK_BUILD_DIR", os.path.join(road.SOURCE, "build"))
    return steps_resume.run_row(build, argv[0], *ROWS[argv[0]])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

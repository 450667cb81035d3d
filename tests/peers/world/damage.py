"""Damage to an installed copy of a release, for the repair, and the check that finds it.

The plan, applied by damage(): 16 bytes flipped in pakchunk0, world.bin cut to half its size,
DefaultGame.ini deleted and a stray pak added. check() compares a tree with a release's file list
by its own hashlib and reports what is missing, changed and extra.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from digest_tool import full as md5_of  # noqa: E402

PLAN = {
    "changed": ["SDKGamedata/Paks/pakchunk0-Windows.pak", "Veldmark/Content/Data/world.bin"],
    "missing": ["Veldmark/Config/DefaultGame.ini"],
    "extra": ["SDKGamedata/Paks/stray.pak"],
}
FLIP_AT = 4096
FLIP_BYTES = 16


def damage(root):
    pak = os.path.join(root, PLAN["changed"][0])
    with open(pak, "r+b") as f:
        f.seek(FLIP_AT)
        block = f.read(FLIP_BYTES)
        f.seek(FLIP_AT)
        f.write(bytes(b ^ 0xFF for b in block))
    world_bin = os.path.join(root, PLAN["changed"][1])
    os.truncate(world_bin, os.path.getsize(world_bin) // 2)
    os.remove(os.path.join(root, PLAN["missing"][0]))
    with open(os.path.join(root, PLAN["extra"][0]), "wb") as f:
        f.write(b"not a pak of this release\n")


def tree_files(root):
    found = set()
    for folder, _dirs, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def check(root, files):
    """{"missing", "changed", "extra"}: sorted "/"-paths of the tree against the release's list."""
    listed = {f["file_path"]: f for f in files}
    present = tree_files(root)
    changed = [p for p in sorted(listed) if p in present and (
        os.path.getsize(os.path.join(root, p)) != listed[p]["size"] or md5_of(os.path.join(root, p)) != listed[p]["full_md5"])]
    return {"missing": sorted(set(listed) - present), "changed": changed, "extra": sorted(present - set(listed))}

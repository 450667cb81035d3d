"""The demo world's newer launcher: the build's archive of the next version, served by the
content host as cdn/launcher/launcher_<next>.7z, and the launch server's "next" answer to the
launcher update check that offers it.

The archive is the one the build packs (<build>/payload/launcher_<next>.7z, its programs
linked with the next version); without a build that made it the world offers no newer launcher.
"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import digest_tool  # noqa: E402
import update_order  # noqa: E402

DEFAULT_NEXT_VERSION = "1.2.9.1"
FOLDER = "launcher"
# What the newer version changes, by language, as the update check carries it: a JSON text.
CHANGE_LOG = {
    "zh_CN": "演示世界的新版启动器。",
    "en_US": "The demo world's newer launcher.",
}


def archive_name(version):
    return "launcher_%s.7z" % version


def generate(folder, build, next_version):
    """Copies the build's archive into the world; its index entry, or None without one."""
    source = os.path.join(build or "", "payload", archive_name(next_version))
    if not build or not os.path.isfile(source):
        return None
    relative = FOLDER + "/" + archive_name(next_version)
    target = os.path.join(folder, "cdn", FOLDER, archive_name(next_version))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    temporary = target + ".tmp"
    shutil.copyfile(source, temporary)
    os.replace(temporary, target)
    return {"version": next_version, "archive": relative, "size": os.path.getsize(target),
            "firstLastMbMd5": digest_tool.head_tail(target)}


def next_answer(launcher, https_origin, folder):
    """The launch server's payload offering the newer launcher of the world in folder at the
    content host: the update object the launcher hands its updater, with the change log."""
    archive = os.path.join(folder, "cdn", *launcher["archive"].split("/"))
    answer = update_order.update_object(launcher["version"], https_origin + "/" + launcher["archive"], archive, False)
    answer.update(storeUpdate=False, changeLog=json.dumps(CHANGE_LOG, ensure_ascii=False, sort_keys=True))
    return answer

"""The demo world's game: two releases, their packages on the content hosts and their manifests.

generate_releases(world, keys, client, pak_mib) lays out each release's install tree, packs it with
7zz into 1 MiB volumes under cdn/game/<R>/chunks/, puts every file loose under cdn/game/<R>/files/
and writes the manifests the launcher fetches, each wrapped as {"encryptData": ...} under the
world's shared AES pair: "full_encrypt.json" (the full form) and "files_encrypt.json" (every
file); for B also the update from A ("chunks/veldmark-B-from-A.7z.*", "from-A_encrypt.json").
It returns the index world.json keeps. game_data(...) is the launch server's game-data answer
for a served release and an installed base version.
"""
import base64
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from digest_tool import full as full_md5, head_tail as head_tail_md5  # noqa: E402
from game_release import fix_times, pattern_bytes, tree_files, write_file  # noqa: E402
import tov_crypto  # noqa: E402

RELEASES = {"A": "1.0.1.101", "B": "1.0.2.112"}
VOLUME_SIZE = 1048576
CLIENT = "VeldmarkClient"
SHIPPING = "Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping"
PAK = "SDKGamedata/Paks/pakchunk%d-Windows.pak"
FIXED_TIME = 1768435200
# Which paks each release has, and the seed that makes each one's bytes: pak 0 is alike in both,
# pak 1 changes, pak 2 is only in A and pak 3 only in B.
PAKS = {"A": {0: 100, 1: 101, 2: 102}, "B": {0: 100, 1: 201, 3: 203}}


def client_program(client):
    if client and os.path.isfile(client):
        with open(client, "rb") as f:
            return f.read()
    return b"#!/bin/sh\nexit 0\n"


def build_tree(tree, release, client, pak_mib, seed):
    version = RELEASES[release]
    program = client_program(client)
    write_file(os.path.join(tree, CLIENT), program, 0o755)
    write_file(os.path.join(tree, SHIPPING), program, 0o755)
    write_file(os.path.join(tree, "Veldmark/Config/DefaultGame.ini"),
               ("[/Script/EngineSettings.GeneralProjectSettings]\nProjectName=Veldmark\nProjectVersion=%s\n"
                % version).encode("utf-8"))
    write_file(os.path.join(tree, "Engine/Config/BaseEngine.ini"),
               b"[Core.System]\nPaths=../../../Engine/Content\n")
    world_bin = int(1.5 * 1048576) if release == "A" else int(1.6 * 1048576)
    # Only the paks follow the seed: another seed gives another game of the same shape.
    write_file(os.path.join(tree, "Veldmark/Content/Data/world.bin"), pattern_bytes(world_bin, 1 if release == "A" else 2))
    for index, pak_seed in PAKS[release].items():
        write_file(os.path.join(tree, PAK % index), pattern_bytes(int(pak_mib * 1048576) + index * 4096,
                                                                 seed * 1000 + pak_seed))
    fix_times(tree)
    return version


def pack(tree, folder, name, entries):
    """Stored 1 MiB volumes of the entries, fixed order and times; the volumes' names."""
    os.makedirs(folder, exist_ok=True)
    list_file = os.path.join(folder, name + ".list")
    with open(list_file, "w", encoding="utf-8") as f:
        f.write("\n".join(entries) + "\n")
    subprocess.run(["7zz", "a", "-bd", "-y", "-t7z", "-mx0", "-mtm=off", "-mtc=off", "-mta=off", "-mmt=1",
                    "-v%db" % VOLUME_SIZE, os.path.join(folder, name), "@" + list_file],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL)
    os.remove(list_file)
    return sorted(entry for entry in os.listdir(folder) if entry.startswith(name + "."))


def chunk_list(folder, url_folder, volumes):
    chunks = []
    for name in volumes:
        path = os.path.join(folder, name)
        chunks.append({"url": "%s/%s" % (url_folder, name), "filename": name, "md5": head_tail_md5(path),
                       "full_md5": full_md5(path), "size": os.path.getsize(path), "path": ""})
    return chunks


def file_list(tree, release):
    files = []
    for relative in tree_files(tree):
        path = os.path.join(tree, relative)
        files.append({"file_path": relative, "full_md5": full_md5(path), "md5": head_tail_md5(path),
                      "url": "/game/%s/files/%s" % (release, relative), "size": os.path.getsize(path)})
    return files


def encrypted(pair, manifest):
    key, iv = tov_crypto.split_key_pair(pair)
    plain = json.dumps(manifest, separators=(",", ":"), sort_keys=True).encode("utf-8")
    sealed = base64.b64encode(tov_crypto.aes_cbc_encrypt(key, iv, plain)).decode("ascii")
    return (json.dumps({"encryptData": sealed}) + "\n").encode("utf-8")


def write_manifest(path, pair, manifest):
    data = encrypted(pair, manifest)
    with open(path, "wb") as f:
        f.write(data)
    return {"md5": full_md5(path), "size": len(data)}


def main_files(files):
    return [{"file_path": f["file_path"], "full_md5": f["full_md5"], "size": f["size"]} for f in files]


def make_release(world, release, pair, client, pak_mib, seed):
    folder = os.path.join(world, "cdn", "game", release)
    shutil.rmtree(folder, ignore_errors=True)
    tree = os.path.join(folder, "files")
    version = build_tree(tree, release, client, pak_mib, seed)
    files = file_list(tree, release)
    chunks_dir = os.path.join(folder, "chunks")
    volumes = pack(tree, chunks_dir, "veldmark-%s.7z" % release, [f["file_path"] for f in files])
    chunks = chunk_list(chunks_dir, "/game/%s/chunks" % release, volumes)
    full = write_manifest(os.path.join(folder, "full_encrypt.json"), pair,
                          {"full_package": {"files": main_files(files), "chunks": chunks}})
    listed = write_manifest(os.path.join(folder, "files_encrypt.json"), pair, {"files": files})
    return {"version": version, "files": files, "chunks": chunks, "firstChunkName": volumes[0],
            "unpackedSize": sum(f["size"] for f in files),
            "manifests": {"full": full, "files": listed}}


def make_delta(world, base, target, pair):
    """The update from base to target: the added and changed files, and the deleted ones."""
    folder = os.path.join(world, "cdn", "game", target["name"])
    before = {f["file_path"]: f for f in base["files"]}
    after = {f["file_path"]: f for f in target["files"]}
    added = [after[p] for p in sorted(after) if p not in before]
    modified = [after[p] for p in sorted(after) if p in before and before[p]["full_md5"] != after[p]["full_md5"]]
    deleted = [{"file_path": p, "full_md5": before[p]["full_md5"]} for p in sorted(before) if p not in after]
    chunks_dir = os.path.join(folder, "chunks")
    name = "veldmark-%s-from-%s.7z" % (target["name"], base["name"])
    volumes = pack(os.path.join(folder, "files"), chunks_dir, name, [f["file_path"] for f in added + modified])
    chunks = chunk_list(chunks_dir, "/game/%s/chunks" % target["name"], volumes)
    manifest = {"delta_zip": {"chunks": chunks}, "added": main_files(added), "modified": main_files(modified),
                "deleted": deleted}
    written = write_manifest(os.path.join(folder, "from-%s_encrypt.json" % base["name"]), pair, manifest)
    return {"chunks": chunks, "firstChunkName": volumes[0], "added": [f["file_path"] for f in added],
            "modified": [f["file_path"] for f in modified], "deleted": [f["file_path"] for f in deleted],
            "manifest": written}


def generate_releases(world, pair, client, pak_mib, seed):
    releases = {}
    for name in sorted(RELEASES):
        releases[name] = dict(make_release(world, name, pair, client, pak_mib, seed), name=name)
    releases["B"]["fromA"] = make_delta(world, releases["A"], releases["B"], pair)
    for release in releases.values():
        release.pop("name")
    return releases


def manifest_ref(url, md5):
    return {"manifestFileUrl": url, "manifestFileMd5": md5}


def game_data(releases, served, base, origins, epoch_ms, cdn_auth=True):
    """The getGameDataV7 payload for the served release and the installed base version."""
    release = releases[served]
    version = release["version"]
    https, http = origins["https"], origins.get("http") or origins["https"]
    root = "%s/game/%s" % (https, served)
    delta = release.get("fromA") if base and base == releases["A"]["version"] and served == "B" else None
    current = base == version
    payload = {
        "appid": "veld", "region": "global", "env": "vg_release", "launchPlatform": "official",
        "updateStrategy": {"type": "INCREMENTAL" if delta else "FULL",
                           "description": "update from %s" % base if delta else "full package"},
        "version": {"current": version, "client": version, "needUpdateMainPackage": not current},
        "requiredDiskSpace": release["unpackedSize"],
        "fullPackageManifest": manifest_ref(root + "/full.json", release["manifests"]["full"]["md5"]),
        "diffManifest": manifest_ref(root + "/from-A.json", delta["manifest"]["md5"]) if delta else manifest_ref("", ""),
        "fileListManifest": manifest_ref(root + "/files_encrypt.json", release["manifests"]["files"]["md5"]),
        "useCdnSort": True,
        "openCdnAuth": cdn_auth,
        "mainPackageCdnNodes": [https, http],
        "cdnAuthMap": {"127.0.0.1": True} if cdn_auth else {},
        "launchGameParams": {
            "persistentLaunchParams": {"launchParams": ["-VeldmarkDemo=1"]},
            "oneTimeLaunchParams": {"launchParams": ["-DemoWelcome=1"], "updateTime": epoch_ms},
        },
    }
    return payload


def repair_envelope(name, release, origins, cdn_auth=True):
    """The getMainPackageManifestV7 payload for an installed release: its every-file list."""
    https, http = origins["https"], origins.get("http") or origins["https"]
    return {"mainPackageCdnNodes": [https, http], "pakCdnNodes": [https],
            "mainPackageManifest": manifest_ref("/game/%s/files_encrypt.json" % name,
                                                release["manifests"]["files"]["md5"]),
            "openCdnAuth": cdn_auth}

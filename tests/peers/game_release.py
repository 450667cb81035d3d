#!/usr/bin/env python3
"""Makes a game release as the launch server and the content hosts offer it.

  game_release.py make --out DIR --version V [--client PATH] [--volume-size N]
                       [--payload-size N] [--paks N] [--seed S]

Builds in DIR/tree the game laid out as its install root:

  VeldmarkClient                          the game client (a copy of --client, else a script)
  Veldmark/Binaries/Win64/VeldmarkClient  the same program under its binaries folder
  Veldmark/Content/payload.bin            --payload-size bytes that differ along the file
  SDKGamedata/Paks/pak<i>.pak             --paks small pak files

packs it with 7zz into DIR/host/<V>/Veldmark-<V>.7z split into volumes of --volume-size
bytes (".7z.001", ".002", ...), and writes DIR/release.json:

  {"version": V, "firstChunkName": "Veldmark-<V>.7z.001", "totalBytes": sum of the volumes,
   "chunks": [{"url": "/<V>/<volume>", "filename": <volume>, "md5": head-and-tail MD5,
               "full_md5": whole-file MD5, "size": bytes}, ...],
   "mainFiles": [{"file_path": "/"-path below the root, "full_md5", "size"}, ...],
   "files": [{"file_path", "full_md5", "md5", "url": "/<V>/tree/<path>", "size"}, ...]}

"files" is the file list the pak validator checks an install against (every file of the
tree); DIR/host is what a content host serves, the tree included under <V>/tree. The digests
come from hashlib; the same arguments always give the same tree and digests.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys

from digest_tool import full as full_md5, head_tail as head_tail_md5

FIXED_TIME = 1700000000


def pattern_bytes(size, seed):
    """Bytes that differ along the file and do not compress away, from a fixed seed."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(b"%d:%d" % (seed, counter)).digest()
        counter += 1
    return bytes(out[:size])


def write_file(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def build_tree(tree, args):
    if args.client:
        with open(args.client, "rb") as f:
            client = f.read()
    else:
        client = b"#!/bin/sh\nexit 0\n"
    write_file(os.path.join(tree, "VeldmarkClient"), client, 0o755)
    write_file(os.path.join(tree, "Veldmark", "Binaries", "Win64", "VeldmarkClient"), client, 0o755)
    write_file(os.path.join(tree, "Veldmark", "Content", "payload.bin"),
               pattern_bytes(args.payload_size, args.seed))
    for index in range(args.paks):
        write_file(os.path.join(tree, "SDKGamedata", "Paks", "pak%d.pak" % index),
                   pattern_bytes(4096 + index * 512, args.seed + 1 + index))


def fix_times(tree):
    """One fixed time on every entry, so that the archive's bytes depend on the content only."""
    for folder, dirs, names in os.walk(tree, topdown=False):
        for name in names + dirs:
            os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))
    os.utime(tree, (FIXED_TIME, FIXED_TIME))


def tree_files(tree):
    found = []
    for folder, _dirs, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            found.append(os.path.relpath(path, tree).replace(os.sep, "/"))
    return sorted(found)


def pack(tree, volumes_dir, archive_name, volume_size):
    os.makedirs(volumes_dir, exist_ok=True)
    archive = os.path.join(volumes_dir, archive_name)
    # -mx0 keeps the volume count predictable; the entries keep their modes for the client.
    subprocess.run(["7zz", "a", "-bd", "-y", "-mx0", "-v%db" % volume_size, archive, "."],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL)
    return sorted(name for name in os.listdir(volumes_dir) if name.startswith(archive_name + "."))


def make(args):
    out = os.path.abspath(args.out)
    tree = os.path.join(out, "tree")
    host = os.path.join(out, "host")
    for folder in (tree, host):
        shutil.rmtree(folder, ignore_errors=True)
    build_tree(tree, args)
    fix_times(tree)
    archive_name = "Veldmark-%s.7z" % args.version
    volumes_dir = os.path.join(host, args.version)
    volumes = pack(tree, volumes_dir, archive_name, args.volume_size)
    shutil.copytree(tree, os.path.join(volumes_dir, "tree"))

    chunks = []
    for name in volumes:
        path = os.path.join(volumes_dir, name)
        chunks.append({"url": "/%s/%s" % (args.version, name), "filename": name,
                       "md5": head_tail_md5(path), "full_md5": full_md5(path),
                       "size": os.path.getsize(path)})
    main_files, files = [], []
    for relative in tree_files(tree):
        path = os.path.join(tree, relative)
        size = os.path.getsize(path)
        main_files.append({"file_path": relative, "full_md5": full_md5(path), "size": size})
        files.append({"file_path": relative, "full_md5": full_md5(path), "md5": head_tail_md5(path),
                      "url": "/%s/tree/%s" % (args.version, relative), "size": size})
    release = {"version": args.version, "firstChunkName": volumes[0] if volumes else "",
               "totalBytes": sum(chunk["size"] for chunk in chunks), "chunks": chunks,
               "mainFiles": main_files, "files": files}
    with open(os.path.join(out, "release.json"), "w", encoding="utf-8") as f:
        json.dump(release, f, indent=1, sort_keys=True)
    print(json.dumps({"release": os.path.join(out, "release.json"), "volumes": len(chunks)}))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    make_parser = sub.add_parser("make")
    make_parser.add_argument("--out", required=True)
    make_parser.add_argument("--version", required=True)
    make_parser.add_argument("--client")
    make_parser.add_argument("--volume-size", type=int, default=256 * 1024)
    make_parser.add_argument("--payload-size", type=int, default=600 * 1024)
    make_parser.add_argument("--paks", type=int, default=2)
    make_parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    if args.command == "make":
        make(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())

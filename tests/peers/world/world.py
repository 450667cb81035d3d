#!/usr/bin/env python3
"""The demo world that scripts/run serves, and the settings that point the programs at it.

  world.py generate (--out DIR | DIR) [--build BUILD] [--seed N] [--pak-mib N]
      writes DIR/world.json, the world's index, and everything of the world that names no
      address: the game releases A and B with their packages and manifests under
      DIR/cdn/game/ (the game client is BUILD's fake game, a stand-in script without BUILD),
      the home page's pictures, video and pages and the translation data (cdn/lang/) under
      DIR/cdn/, and the demo account (DIR/accounts.json, for login_record_tool). One seed
      always gives the same bytes; --pak-mib scales the paks.
  world.py bind (--world DIR | DIR) [--content ORIGIN] [--content-http ORIGIN]
                [--ready FILE] [--out SETTINGS] [--no-cdn-auth]
      writes DIR/bound/, everything that names an address: its own world.json, the launch
      server's answers (bound/launch<path>.json and bound/launch<path>/<key>.json, the folder
      the double's --world takes; among them the change log and the translation data's
      version), nginx's locations (bound/nginx-locations.conf), the
      content template's manifest and zip (bound/cdn/template/), and bound/settings.ini for
      VELDMARK_SETTINGS (or SETTINGS). --content names the content host's HTTPS origin (its
      HTTP twin for the plain links); --ready the services double's ready line (the JSON line
      it prints once it listens): every service address on 127.0.0.1, its test CA trusted,
      its public keys.

  world.py damage --world DIR --root R
      applies the damage plan (world.json "damagePlan") to an installed copy of a release in R.
  world.py check --world DIR --root R [--release A|B]
      compares the tree in R with the release's file list and prints {"missing", "changed",
      "extra"} as JSON; exit status 1 when anything differs.
  world.py plant --world DIR --root R
      lays out an installed copy of release A in R, with its game state file.

The world grows with the services whose data it serves: each adds its part to generate() and
to bind().
"""
import argparse
import base64
import json
import os
import fcntl
import random
import socket
import string
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import account  # noqa: E402
import changelog  # noqa: E402
import damage  # noqa: E402
import game_world  # noqa: E402
import home_content  # noqa: E402
import launcher_update  # noqa: E402
import settings  # noqa: E402
import translation  # noqa: E402

FORMAT = 2
DEFAULT_SEED = 1
# The world's "now": the launch server's clock in its answers, and the content's windows.
EPOCH_MS = 1768435200000
TEMPLATE_PATH = "/api/v2/template/getCurrentVersionV2"
GAME_DATA_PATH = "/api/v2/launch/getGameDataV7"
GPU_CHECK_PATH = "/api/v2/gpu/check"
CHECK_UPDATE_PATH = "/api/v2/launch/checkUpdate"
REPAIR_PATH = "/api/v2/launch/getMainPackageManifestV7"
CHANGELOG_PATH = "/api/v2/launch/getLaunchChangelog"
TRANSLATION_PATH = "/api/v2/localization/getCurrentVersion"
DEFAULT_LAUNCHER_VERSION = "1.2.8.2345"
# How the double picks a keyed answer (tests/peers/world_state.py).
LAUNCH_KEYS = {
    GAME_DATA_PATH: {"key": "release@baseVersion", "missing": "release@none"},
    CHECK_UPDATE_PATH: {"key": "launcher", "missing": "current"},
    REPAIR_PATH: {"key": "baseVersion", "missing": {"code": 46}},
}


# The launcher's built-in asset-proof key (its default of the setting contentAssetProofKey): a
# template made by the world passes the check of a build that is given no key.
BUILT_IN_ASSET_PROOF_KEY = "VeldmarkLauncher.ContentAssetProof.k7Q2m9Xc4Tz8N"


def world_keys(seed):
    """The world's own secrets, from its seed, never the build's defaults; the asset-proof key
    is the build's own constant, as a real template's maker shares it."""
    rng = random.Random(seed)
    alphabet = string.ascii_letters + string.digits

    def text(count):
        return "".join(rng.choice(alphabet) for _ in range(count))

    def data(count):
        return base64.b64encode(bytes(rng.randrange(256) for _ in range(count))).decode()

    return {"contentAssetProofKey": BUILT_IN_ASSET_PROOF_KEY, "aesOpenApi": "%s,%s" % (data(24), data(16)),
            "eventUploadKey": data(16), "logServiceKey": data(32), "logServiceIv": data(16),
            "loginKeyEntropy": text(32), "pipe_app_id": text(16)}


def cache_value(build, name):
    """A value of the build's CMake cache, or empty."""
    path = os.path.join(build or "", "CMakeCache.txt")
    if not build or not os.path.isfile(path):
        return ""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def world_index(seed, content, releases, launcher_version, extras):
    """The index as a plain structure: no clock, no absolute path."""
    return {
        "format": FORMAT,
        "seed": seed,
        "epochMs": EPOCH_MS,
        "keys": world_keys(seed),
        "double": {
            "script": "services_double.py",
            "label": "demo-world",
            "ports": 2,
            # The customer-service site's signing constant, for the demo only.
            "customerServiceKey": "4f7c1d2e9a8b3c6d5e0f1a2b3c4d5e6f",
        },
        "endpoints": {
            "eventCollector": "/collect",
            "logService": "/logservice/v4",
            "crashReport": "/crash/crashreport/v2",
        },
        "launcherVersion": launcher_version,
        "releases": releases,
        "content": content,
        "damagePlan": damage.PLAN,
        **extras,
    }


def write_bytes(path, data):
    """Written beside the target and renamed over it, so a reader never sees half a file."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def write_text(path, text):
    write_bytes(path, text.encode("utf-8"))


def write_json(path, value):
    write_text(path, json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n")


def generate(folder, seed, build, pak_mib):
    keys = world_keys(seed)
    client = os.path.join(build, "tests", "fakegame_client") if build else ""
    releases = game_world.generate_releases(folder, keys["aesOpenApi"], client, pak_mib, seed)
    assets = home_content.generate_media(os.path.join(folder, "cdn"))
    content = {
        "langs": list(home_content.LANGS),
        "zip": home_content.ZIP_NAME,
        "assets": assets,
        "outsideZip": [home_content.ASSET_DIR + "/" + home_content.BANNERS[2][0]],
    }
    version = cache_value(build, "VELDMARK_LAUNCHER_VERSION") or DEFAULT_LAUNCHER_VERSION
    extras = {"account": account.generate(folder),
              "translation": {"version": translation.VERSION,
                              "file": translation.generate(os.path.join(folder, "cdn"), keys["aesOpenApi"]),
                              "markedKeys": list(translation.MARKED_KEYS), "mark": translation.MARK}}
    next_version = cache_value(build, "VELDMARK_NEXT_VERSION") or launcher_update.DEFAULT_NEXT_VERSION
    launcher = launcher_update.generate(folder, build, next_version)
    if launcher:
        extras["nextLauncher"] = launcher
    write_json(os.path.join(folder, "world.json"), world_index(seed, content, releases, version, extras))
    return 0


def read_world(folder):
    with open(os.path.join(folder, "world.json"), encoding="utf-8") as f:
        return json.load(f)


def read_ready(path):
    """The last JSON line of the file: the double prints only its ready line there."""
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if line.strip().startswith("{")]
    if not lines:
        raise ValueError("no ready line in " + path)
    return json.loads(lines[-1])


def setting_value(value):
    text = str(value)
    if "\n" in text or "\r" in text:
        raise ValueError("a setting value spans lines")
    return text


def machine_ipv4_addresses():
    """This machine's IPv4 interface addresses in interface order (SIOCGIFADDR per interface)."""
    found = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        for _index, name in socket.if_nameindex():
            request = struct.pack("256s", name.encode()[:15])
            try:
                reply = fcntl.ioctl(sock.fileno(), 0x8915, request)
            except OSError:
                continue  # no IPv4 address on that interface
            found.append(socket.inet_ntoa(reply[20:24]))
    return found


def probe_address():
    """The probe target of the network monitor. The monitor counts itself online when the route
    to the target leaves from an address other than 127.0.0.1, which no loopback target does; a
    route to one of the machine's own other addresses does, stays on the machine and needs no
    internet. A machine with nothing but loopback has no network, and the launcher says so."""
    for address in machine_ipv4_addresses():
        if not address.startswith("127.") and address != "0.0.0.0":
            return address
    return "127.0.0.1"


def double_settings(world, ready):
    ports = [int(port) for port in ready.get("ports") or [ready["port"]]]
    host = "127.0.0.1:%d" % ports[0]
    values = {
        "eventCollectorUrl": "https://" + host,
        "eventUploadIvLabel": world["double"]["label"],
        "logServiceHost": host,
        "serviceCaFile": ready["ca"],
        "contentCaFile": ready["ca"],
        "launchServerPrimaryUrl": "https://" + host,
        "launchServerBackupUrl": "https://127.0.0.1:%d" % ports[-1],
        "loginServerOrigin": "https://" + host,
        # The public-address probe is a plain UDP "connect" that sends nothing; it too stays
        # on this machine.
        "userIpProbeAddress": probe_address(),
        "customerServiceHost": host,
        "customerServiceSignKey": world["double"]["customerServiceKey"],
        # The double serves the legal pages under "/static/".
        "legalPagesBaseUrl": "https://" + host,
    }
    for name in ("launchServerPubKey", "accountServerPubKey"):
        if ready.get(name):
            values[name] = ready[name]
    return values


def settings_for(world, ready, content_origin):
    values = {name: value for name, value in world["keys"].items()
              if settings.TABLE.get(name, (None,))[0] != settings.DEFAULT}
    if content_origin:
        # A latency probe that falls back to a TCP connect times the content host's HTTPS port.
        values["latencyFallbackPort"] = content_origin.rsplit(":", 1)[-1].strip("/")
    if ready:
        values.update(double_settings(world, ready))
    return values


def write_settings(path, values):
    settings.check(values)
    lines = ["; Written by tests/peers/world/world.py bind: the programs against the services double."]
    lines += ["%s=%s" % (name, setting_value(values[name])) for name in sorted(values)]
    write_text(path, "\n".join(lines) + "\n")


def bind_content(folder, world, origins, bound):
    content = world["content"]
    reply = home_content.bind_template(folder, content["assets"], world["keys"]["contentAssetProofKey"],
                                       origins, bound, world["epochMs"])
    write_json(os.path.join(bound, "launch" + TEMPLATE_PATH + ".json"), reply)
    return {"templateReply": reply}


def bind_launch(world, origins, bound, cdn_auth):
    """The launch server's answers: the game data per (release, installed base), the repair
    envelope per installed version, the device check and the launcher check (no newer
    launcher, and the newer one when the build packed it)."""
    releases = world["releases"]
    game = os.path.join(bound, "launch" + GAME_DATA_PATH)
    for served in releases:
        for base in ["none"] + sorted(release["version"] for release in releases.values()):
            payload = game_world.game_data(releases, served, "" if base == "none" else base, origins,
                                           world["epochMs"], cdn_auth)
            write_json(os.path.join(game, "%s@%s.json" % (served, base)), payload)
    for name, release in releases.items():
        write_json(os.path.join(bound, "launch" + REPAIR_PATH, release["version"] + ".json"),
                   game_world.repair_envelope(name, release, origins, cdn_auth))
    write_json(os.path.join(bound, "launch" + GPU_CHECK_PATH + ".json"),
               {"pass": True, "gpuPass": True, "cpuPass": True, "ramPass": True, "enableDriverCheck": False})
    write_json(os.path.join(bound, "launch" + CHECK_UPDATE_PATH, "current.json"),
               {"launchVersion": world["launcherVersion"], "forceUpdateLauncher": False, "storeUpdate": False,
                "changeLog": "{}", "launchFileSize": 0})
    write_json(os.path.join(bound, "launch" + CHANGELOG_PATH + ".json"), changelog.payload(world["epochMs"]))
    write_json(os.path.join(bound, "launch" + TRANSLATION_PATH + ".json"), translation.answer(origins["https"]))
    if world.get("nextLauncher"):
        write_json(os.path.join(bound, "launch" + CHECK_UPDATE_PATH, "next.json"),
                   launcher_update.next_answer(world["nextLauncher"], origins["https"], os.path.dirname(bound)))


def nginx_locations(folder, cdn_auth):
    """The content hosts' locations: the world's files, then the bound ones; GET and HEAD only;
    package volumes and loose game files only at a signed address."""
    cdn = os.path.abspath(os.path.join(folder, "cdn"))
    bound = os.path.abspath(os.path.join(folder, "bound", "cdn"))
    signed = "        if ($arg_sig = \"\") { return 403; }\n" if cdn_auth else ""
    return ("location / {\n    root %s;\n    try_files $uri @bound;\n    limit_except GET { deny all; }\n}\n"
            "location ~ ^/game/[^/]+/(chunks|files)/ {\n    root %s;\n    limit_except GET { deny all; }\n%s}\n"
            "location @bound {\n    root %s;\n    limit_except GET { deny all; }\n}\n"
            % (cdn, cdn, signed.replace("        ", "    "), bound))


def bind(folder, ready_file, out, content_origin, content_http, cdn_auth=True):
    world = read_world(folder)
    bound = os.path.join(folder, "bound")
    os.makedirs(bound, exist_ok=True)
    ready = read_ready(ready_file) if ready_file else None
    index = dict(world, bound={}, launchKeys=LAUNCH_KEYS)
    if content_origin:
        origins = {"https": content_origin.rstrip("/"), "http": (content_http or "").rstrip("/")}
        index["bound"].update(bind_content(folder, world, origins, bound))
        bind_launch(world, origins, bound, cdn_auth)
        write_text(os.path.join(bound, "nginx-locations.conf"), nginx_locations(folder, cdn_auth))
    write_json(os.path.join(bound, "world.json"), index)
    write_settings(out or os.path.join(bound, "settings.ini"), settings_for(world, ready, content_origin))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="world.py")
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("generate")
    make.add_argument("folder", nargs="?")
    make.add_argument("--out")
    make.add_argument("--seed", type=int, default=DEFAULT_SEED)
    make.add_argument("--build", default="")
    make.add_argument("--pak-mib", type=float, default=0.25)
    tie = commands.add_parser("bind")
    tie.add_argument("folder", nargs="?")
    tie.add_argument("--world")
    tie.add_argument("--ready")
    tie.add_argument("--out")
    tie.add_argument("--content", default="")
    tie.add_argument("--content-http", default="")
    tie.add_argument("--no-cdn-auth", action="store_true",
                     help="no signed addresses: for a double without the signing service")
    for name in ("damage", "check", "plant"):
        tree = commands.add_parser(name)
        tree.add_argument("--world", required=True)
        tree.add_argument("--root", required=True)
        if name == "check":
            tree.add_argument("--release", choices=("A", "B"), default="A")
    args = parser.parse_args(argv)
    if args.command == "damage":
        damage.damage(args.root)
        return 0
    if args.command == "plant":
        account.plant(args.world, read_world(args.world), args.root)
        return 0
    if args.command == "check":
        report = damage.check(args.root, read_world(args.world)["releases"][args.release]["files"])
        print(json.dumps(report, sort_keys=True))
        return 1 if any(report.values()) else 0
    if args.command == "generate":
        folder = args.out or args.folder
        if not folder:
            parser.error("generate needs --out DIR")
        # The archiver runs in folders of its own: every path it is handed must stand alone.
        return generate(os.path.abspath(folder), args.seed, os.path.abspath(args.build) if args.build else "",
                        args.pak_mib)
    folder = args.world or args.folder
    if not folder:
        parser.error("bind needs --world DIR")
    return bind(folder, args.ready, args.out, args.content, args.content_http, not args.no_cdn_auth)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

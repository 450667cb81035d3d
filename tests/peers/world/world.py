#!/usr/bin/env python3
"""The demo world that scripts/run serves, and the settings that point the programs at it.

  world.py generate <folder>
      writes <folder>/world.json, the world's index: what the services double is started with
      and which of its endpoints the programs use. The same call always writes the same bytes.
  world.py bind <folder> --ready <file> --out <settings.ini>
      reads the services double's ready line (the JSON line it prints once it listens) from
      <file> and writes the settings INI that the programs read through VELDMARK_SETTINGS:
      every service address on 127.0.0.1, the double's test CA trusted, its public keys.

The world grows with the services whose data it serves: each adds its part to generate() and
the settings it needs to bind().
"""
import argparse
import json
import os
import sys

FORMAT = 1


def world_index():
    """The index as a plain structure: no clock, no random value, no absolute path."""
    return {
        "format": FORMAT,
        "double": {
            "script": "services_double.py",
            "label": "demo-world",
            "ports": 1,
            # The customer-service site's signing constant, for the demo only.
            "customerServiceKey": "4f7c1d2e9a8b3c6d5e0f1a2b3c4d5e6f",
        },
        "endpoints": {
            "eventCollector": "/collect",
            "logService": "/logservice/v4",
            "crashReport": "/crash/crashreport/v2",
        },
    }


def write_text(path, text):
    """Written beside the target and renamed over it, so a reader never sees half a file."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
    os.replace(temporary, path)


def generate(folder):
    text = json.dumps(world_index(), indent=2, sort_keys=True) + "\n"
    write_text(os.path.join(folder, "world.json"), text)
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


def settings_for(world, ready):
    port = int(ready["port"])
    host = "127.0.0.1:%d" % port
    values = {
        "eventCollectorUrl": "https://" + host,
        "eventUploadIvLabel": world["double"]["label"],
        "logServiceHost": host,
        "serviceCaFile": ready["ca"],
        "contentCaFile": ready["ca"],
        # The public-address probe is a plain UDP "connect" that sends nothing; it too stays
        # on this machine.
        "userIpProbeAddress": "127.0.0.1",
        "customerServiceHost": host,
        "customerServiceSignKey": world["double"]["customerServiceKey"],
    }
    for name in ("launchServerPubKey", "accountServerPubKey"):
        if ready.get(name):
            values[name] = ready[name]
    return values


def bind(folder, ready_file, out):
    world = read_world(folder)
    values = settings_for(world, read_ready(ready_file))
    lines = ["; Written by tests/peers/world/world.py bind: the programs against the services double."]
    lines += ["%s=%s" % (name, setting_value(values[name])) for name in sorted(values)]
    write_text(out, "\n".join(lines) + "\n")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="world.py")
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("generate")
    make.add_argument("folder")
    tie = commands.add_parser("bind")
    tie.add_argument("folder")
    tie.add_argument("--ready", required=True)
    tie.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    if args.command == "generate":
        return generate(args.folder)
    return bind(args.folder, args.ready, args.out)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

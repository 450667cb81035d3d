#!/usr/bin/env python3
"""Builds translations.xml, the built-in translation catalogue, from the reviewed text tables.

The tables live in texts/*.txt and are read in file-name order. Each entry is a block of lines:

    key: <key>
    en_US: <English text>
    zh_CN: <text>
    ... one line for each of the twelve languages, in any order ...

Blocks are separated by blank lines; lines starting with '#' are comments. A value is the rest
of the line after ": ". A value written in double quotes is read as a JSON string, which is how
an empty text, leading or trailing blanks, or a text that itself starts and ends with a double
quote are written. A language line can never be left out: an empty text must be written as "".

Usage: generate.py [--check] [--output FILE]
  --check   compare the committed translations.xml with what the tables give; exit 1 if stale.
"""
import argparse
import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The element order of every translation entry in the catalogue.
LANGUAGES = ["zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR", "de_DE",
             "fr_FR", "es_LA", "ru_RU", "th_TH", "pt_BR", "id_ID"]
PLACEHOLDER = re.compile(r"%[1-9]%?|%")


class TableError(Exception):
    pass


def parse_value(raw, where):
    if len(raw) >= 2 and raw.startswith('"') and raw.endswith('"'):
        try:
            value = json.loads(raw)
        except json.JSONDecodeError as error:
            raise TableError(f"{where}: bad quoted text: {error}")
        if not isinstance(value, str):
            raise TableError(f"{where}: quoted value is not a text")
        return value
    if raw != raw.strip():
        raise TableError(f"{where}: blanks around an unquoted text; quote it")
    return raw


def read_table(path):
    entries = []
    current = None

    def finish(line_no):
        if current is None:
            return
        missing = [code for code in LANGUAGES if code not in current["texts"]]
        if missing:
            raise TableError(f"{path.name}:{line_no}: key {current['key']!r} lacks {', '.join(missing)}")
        entries.append(current)

    lines = path.read_text(encoding="utf-8").split("\n")
    for number, line in enumerate(lines, start=1):
        where = f"{path.name}:{number}"
        if line.startswith("#"):
            continue
        if not line.strip():
            finish(number)
            current = None
            continue
        name, sep, raw = line.partition(": ")
        if not sep:
            if line.endswith(":") and ": " not in line:
                name, raw = line[:-1], ""
            else:
                raise TableError(f"{where}: expected 'name: value'")
        if name == "key":
            if current is not None:
                raise TableError(f"{where}: a new key without a blank line before it")
            current = {"key": parse_value(raw, where), "texts": {}, "where": where}
            if not current["key"]:
                raise TableError(f"{where}: empty key")
            continue
        if current is None:
            raise TableError(f"{where}: a text before any key")
        if name not in LANGUAGES:
            raise TableError(f"{where}: unknown language {name!r}")
        if name in current["texts"]:
            raise TableError(f"{where}: {name} given twice")
        value = parse_value(raw, where)
        if raw == "":
            raise TableError(f"{where}: empty text must be written as \"\"")
        current["texts"][name] = value
    finish(len(lines))
    return entries


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text))


def check_entries(entries):
    problems = []
    seen = {}
    for entry in entries:
        key = entry["key"]
        if key in seen:
            problems.append(f"{entry['where']}: key {key!r} already at {seen[key]}")
        seen[key] = entry["where"]
        texts = entry["texts"]
        reference_code = "en_US" if texts["en_US"] else "zh_CN"
        reference = placeholders(texts[reference_code])
        if placeholders(key) and placeholders(key) != reference:
            problems.append(f"{entry['where']}: {key!r} {reference_code} placeholders {reference} "
                            f"differ from the key's {placeholders(key)}")
        for code in LANGUAGES:
            text = texts[code]
            if text and placeholders(text) != reference:
                problems.append(f"{entry['where']}: {key!r} {code} placeholders "
                                f"{placeholders(text)} differ from {reference_code} {reference}")
            if text != text.strip("\n\r\t"):
                problems.append(f"{entry['where']}: {key!r} {code} has line breaks at its ends")
    return problems


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def render(entries):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<translations version="draft">',
           '    <context name="Global">']
    for entry in entries:
        out.append(f'        <translation key="{escape(entry["key"])}">')
        for code in LANGUAGES:
            out.append(f'            <{code}>{escape(entry["texts"][code])}</{code}>')
        out.append('        </translation>')
    out.append('    </context>')
    out.append('</translations>')
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--output", default=str(HERE / "translations.xml"))
    args = parser.parse_args()
    try:
        entries = []
        for path in sorted((HERE / "texts").glob("*.txt")):
            entries.extend(read_table(path))
    except TableError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    problems = check_entries(entries)
    for problem in problems:
        print(f"error: {problem}", file=sys.stderr)
    if problems:
        return 1
    xml = render(entries)
    output = Path(args.output)
    if args.check:
        current = output.read_text(encoding="utf-8") if output.exists() else None
        if current != xml:
            print(f"error: {output} is not what the tables give; run generate.py", file=sys.stderr)
            return 1
        print(f"{output.name} is current ({len(entries)} entries)")
        return 0
    output.write_text(xml, encoding="utf-8")
    print(f"wrote {output} ({len(entries)} entries)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Which sources of some static libraries a few programs really link, read from a built tree.

    linked_sources.py BUILD_DIR --program DIR... --library NAME=SOURCE_DIR...

A static library gives a program only the objects that define something the program (or an
object already taken) uses. This script follows the same rule over the objects of a normal
build: it starts from every object of each program folder (a CMakeFiles/<target>.dir), takes the
library objects that define what is still missing, and prints, for each library, the sources
(relative to the library's source folder) of the objects taken, one CMake list per line:

    NAME=a.cpp;b/c.cpp

Qt's meta-object code of a library sits in one object for all its classes (mocs_compilation), so
that object is left out of the search: a class's meta-object code is needed wherever the class is,
and a build of the chosen sources alone makes that code for the chosen classes only. A class
whose meta-object code is wanted although none of its functions is defined in a source (one
written in its header alone) makes that header part of the list.
"""
import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

DEFINED_STRONG = set("TDBRGS")
DEFINED_WEAK = set("WVui")


def objects_in(folder):
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if name.endswith(".o"):
                yield os.path.join(root, name)


def read_symbols(paths):
    """{object: (strong defined, weak defined, undefined)} from one nm call per batch."""
    table = {p: (set(), set(), set()) for p in paths}
    paths = list(paths)
    for start in range(0, len(paths), 200):
        batch = paths[start:start + 200]
        out = subprocess.run(["nm", "-A", "-P"] + batch, check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            # "<object>: <symbol> <type> [value size]"
            head, _, rest = line.partition(": ")
            parts = rest.split()
            if head not in table or len(parts) < 2:
                continue
            symbol, kind = parts[0], parts[1]
            strong, weak, undefined = table[head]
            if kind == "U":
                undefined.add(symbol)
            elif kind in DEFINED_STRONG:
                strong.add(symbol)
            elif kind in DEFINED_WEAK:
                weak.add(symbol)
    return table


def demangle(symbols):
    symbols = list(symbols)
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols), check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return dict(zip(symbols, out))


def class_of(demangled):
    """The class a member belongs to: "ns::Foo::bar(int)" -> "ns::Foo"."""
    name = demangled.split("(", 1)[0]
    name = re.sub(r"^(vtable|typeinfo|typeinfo name) for ", "", name)
    if "::" not in name:
        return name if demangled != name else None
    return name.rsplit("::", 1)[0]


def source_of(obj, target_dir, source_dir):
    """CMakeFiles/<t>.dir/<rel>.cpp.o -> <rel>.cpp, or None for generated objects."""
    rel = os.path.relpath(obj, target_dir)[:-len(".o")]
    if rel.startswith("..") or os.path.isabs(rel):
        return None
    if not os.path.isfile(os.path.join(source_dir, rel)):
        return None
    return rel


def header_only_qobjects(source_dir):
    """{class name: header} for Q_OBJECT classes written in a header with no source beside it."""
    found = {}
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if d != "tests" or root != source_dir]
        for name in files:
            if not name.endswith(".h"):
                continue
            stem = name[:-2]
            if stem + ".cpp" in files:
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "Q_OBJECT" not in text:
                continue
            for match in re.finditer(r"\bclass\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?:[^{;]*\{", text):
                found[match.group(1)] = os.path.relpath(path, source_dir)
    return found


def linked_objects(roots, table, strong_by_symbol, weak_by_symbol, moc_symbols, names,
                   class_members, header_classes, result):
    """The library objects one program links; headers it needs go into result."""
    taken = set()
    defined = set()
    for obj in roots:
        defined |= table[obj][0] | table[obj][1]
    queue = list(roots)

    def take(obj):
        if obj not in taken:
            taken.add(obj)
            queue.append(obj)

    while queue:
        obj = queue.pop()
        strong, weak, undefined = table[obj]
        defined |= strong | weak
        for symbol in undefined:
            if symbol in defined:
                continue
            providers = strong_by_symbol.get(symbol) or weak_by_symbol.get(symbol)
            if providers:
                if not any(p in taken for p in providers):
                    take(providers[0])
                continue
            for name, symbols in moc_symbols.items():
                if symbol not in symbols:
                    continue
                cls = class_of(names[symbol])
                if cls in class_members:
                    for owner in class_members[cls]:
                        take(owner)
                elif cls and cls.rsplit("::", 1)[-1] in header_classes[name]:
                    result[name].add(header_classes[name][cls.rsplit("::", 1)[-1]])
    return taken


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--program", action="append", required=True,
                        help="a program's CMakeFiles/<target>.dir, relative to the build folder")
    parser.add_argument("--library", action="append", required=True,
                        help="NAME=SOURCE_DIR: the library target and its source folder")
    args = parser.parse_args()

    libraries = {}
    for item in args.library:
        name, _, source_dir = item.partition("=")
        target_dir = None
        for root, dirs, _files in os.walk(args.build_dir):
            if os.path.basename(root) == "CMakeFiles" and name + ".dir" in dirs:
                target_dir = os.path.join(root, name + ".dir")
                break
        if target_dir is None:
            sys.exit(f"linked_sources.py: no objects of {name} in {args.build_dir}")
        libraries[name] = (target_dir, os.path.abspath(source_dir))

    roots_by_program = []
    for program in args.program:
        roots = list(objects_in(os.path.join(args.build_dir, program)))
        if not roots:
            sys.exit(f"linked_sources.py: {program} has no objects: build it first")
        roots_by_program.append(roots)
    roots = [o for program_roots in roots_by_program for o in program_roots]
    members = {}
    moc_objects = {}
    for name, (target_dir, _source_dir) in libraries.items():
        for obj in objects_in(target_dir):
            if "mocs_compilation" in obj or "_autogen" in obj:
                moc_objects[obj] = name
            elif obj.endswith(".cpp.o"):
                members[obj] = name
    table = read_symbols(roots + list(members) + list(moc_objects))

    strong_by_symbol = defaultdict(list)
    weak_by_symbol = defaultdict(list)
    for obj in members:
        strong, weak, _ = table[obj]
        for s in strong:
            strong_by_symbol[s].append(obj)
        for s in weak:
            weak_by_symbol[s].append(obj)
    moc_symbols = defaultdict(set)  # library -> symbols its meta-object code defines
    for obj, name in moc_objects.items():
        strong, weak, _ = table[obj]
        moc_symbols[name] |= strong | weak

    # Classes by the library objects that define their members, for the meta-object code.
    all_strong = set().union(*(table[o][0] for o in members)) if members else set()
    meta_symbols = set().union(*moc_symbols.values()) if moc_symbols else set()
    names = demangle(all_strong | meta_symbols)
    class_members = defaultdict(set)
    for obj in members:
        for symbol in table[obj][0]:
            cls = class_of(names[symbol])
            if cls:
                class_members[cls].add(obj)
    header_classes = {name: header_only_qobjects(source_dir)
                      for name, (_target_dir, source_dir) in libraries.items()}

    result = {name: set() for name in libraries}
    taken = set()
    for program_roots in roots_by_program:
        taken |= linked_objects(program_roots, table, strong_by_symbol, weak_by_symbol,
                                moc_symbols, names, class_members, header_classes, result)

    for obj in taken:
        if obj not in members:
            continue
        name = members[obj]
        target_dir, source_dir = libraries[name]
        rel = source_of(obj, target_dir, source_dir)
        if rel:
            result[name].add(rel)
    for name in libraries:
        print(f"{name}=" + ";".join(sorted(result[name])))


if __name__ == "__main__":
    main()

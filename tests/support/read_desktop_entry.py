# Reads a desktop entry file by the Desktop Entry rules, written apart from the C++ reader:
# the keys of the "[Desktop Entry]" group with the string escapes undone, and Exec split into
# its arguments by the quoting rules with "%%" as "%". Prints one JSON object.
import json
import sys

STRING_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
QUOTED_ESCAPES = "\"`$\\"


def unescape(value):
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in STRING_ESCAPES:
            out.append(STRING_ESCAPES[value[i + 1]])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def split_exec(value):
    args, current, in_arg, quoted, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if quoted:
            if c == '"':
                quoted = False
            elif c == "\\" and i + 1 < len(value) and value[i + 1] in QUOTED_ESCAPES:
                i += 1
                current.append(value[i])
            else:
                current.append(c)
        elif c == " ":
            if in_arg:
                args.append("".join(current))
            current, in_arg = [], False
        elif c == '"':
            quoted, in_arg = True, True
        else:
            current.append(c)
            in_arg = True
        i += 1
    if quoted:
        raise ValueError("open quote in Exec")
    if in_arg:
        args.append("".join(current))
    return [a.replace("%%", "%") for a in args]


def main():
    keys, group = {}, None
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("["):
                group = line.strip()
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                keys[key.strip()] = unescape(value.strip())
    if "Exec" in keys:
        keys["ExecArgs"] = split_exec(keys["Exec"])
    print(json.dumps(keys))


main()

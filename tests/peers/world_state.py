"""The demo world's state in the services double, and the launch answers that depend on it.

The double's --world folder (the world's bound/ folder) holds the payload of a launch path in
launch<path>.json, or one payload per key in launch<path>/<key>.json; its world.json names,
under "launchKeys", each keyed path's rule: {"key": template, "missing": template or
{"code": N}}. A template joins tokens with "@": "release" and "launcher" are the state's,
any other token is that member of the request's opened body ("none" when empty). A key
without a file takes the "missing" rule: another key, or an answer of that code without payload.

  GET  /_world    {"state": {"release": "A", "launcher": "current"}, "changes": [...]}
  POST /_world    a JSON object of state members to change; each change is recorded
"""
import json
import os
import threading

_LOCK = threading.Lock()
_STATE = {"folder": "", "rules": ({}, None), "state": {"release": "A", "launcher": "current"}, "changes": []}


def configure(folder):
    _STATE["folder"] = folder


def rules():
    """The key rules of the bound world.json, read again whenever the file changed: the double
    may start before the world is bound to its ports."""
    index = os.path.join(_STATE["folder"], "world.json")
    try:
        stamp = os.stat(index).st_mtime_ns
    except OSError:
        return {}
    cached, cached_stamp = _STATE["rules"]
    if stamp != cached_stamp:
        with open(index, encoding="utf-8") as f:
            cached = json.load(f).get("launchKeys", {})
        _STATE["rules"] = (cached, stamp)
    return cached


def register(prefix_handlers):
    prefix_handlers["/_world"] = handle_world


def expand(template, plain):
    try:
        body = json.loads(plain) if plain else {}
    except ValueError:
        body = {}
    parts = []
    with _LOCK:
        state = dict(_STATE["state"])
    for token in template.split("@"):
        value = state[token] if token in state else (body.get(token) if isinstance(body, dict) else "")
        parts.append(str(value) if value else "none")
    return "@".join(parts)


def read(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def answer(path, plain):
    """(payload bytes or None, code) of the world for a launch path and the request's plain body."""
    folder = _STATE["folder"]
    if not folder:
        return None, 0
    rule = rules().get(path)
    if not rule:
        return read(os.path.join(folder, "launch" + path + ".json")), 0
    keyed = os.path.join(folder, "launch" + path)
    payload = read(os.path.join(keyed, expand(rule["key"], plain) + ".json"))
    if payload is not None:
        return payload, 0
    missing = rule.get("missing")
    if isinstance(missing, dict):
        return None, int(missing.get("code", 1))
    if missing:
        return read(os.path.join(keyed, expand(missing, plain) + ".json")), 0
    return None, 0


def handle_world(handler, body):
    if handler.command == "POST":
        try:
            change = json.loads(body or b"{}")
        except ValueError:
            return 400, {"code": 1, "message": "not JSON"}
        if not isinstance(change, dict):
            return 400, {"code": 1, "message": "not an object"}
        with _LOCK:
            _STATE["state"].update({str(k): str(v) for k, v in change.items()})
            _STATE["changes"].append(change)
    with _LOCK:
        return 200, {"state": dict(_STATE["state"]), "changes": list(_STATE["changes"])}

"""The demo world's state in the services double, and the launch answers that depend on it.

The double's --world folder (the world's bound/ folder) holds the payload of a launch path in
launch<path>.json, or one payload per key in launch<path>/<key>.json; its world.json names,
under "launchKeys", each keyed path's rule: {"key": template, "missing": template or
{"code": N}}. A template joins tokens with "@": "release" and "launcher" are the state's,
any other token is that member of the request's opened body ("none" when empty). A key
without a file takes the "missing" rule: another key, or an answer of that code without payload.

A key's tokens become a file name: a token whose value is not a plain name (empty, "." or
"..", or holding a slash or a backslash) makes the key one without a file.

  GET  /_world    {"state": {"release": "A", "launcher": "current"}, "changes": [...]}
  POST /_world    a JSON object of state members to change, each to a plain name; each change
                  is recorded. Members the state does not have are refused (status 400).
  GET  /_pages/<name>   a small page of that name (the news, guide and support links)
  GET  /static/<folder>/terms-of-service.html, /static/<folder>/privacy-policy.html
                  the legal pages, a small page each

With a world, account() is its account (world.json "account"): the login server issues
identity tokens for its tokens only.
"""
import html
import json
import os
import threading

_LOCK = threading.Lock()
_STATE = {"folder": "", "index": ({}, None), "state": {"release": "A", "launcher": "current"}, "changes": []}
LEGAL_PAGES = {"terms-of-service.html": "Terms of Service", "privacy-policy.html": "Privacy Policy"}


def configure(folder):
    _STATE["folder"] = folder


def index():
    """The bound world.json, read again whenever the file changed: the double may start before
    the world is bound to its ports."""
    path = os.path.join(_STATE["folder"], "world.json")
    try:
        stamp = os.stat(path).st_mtime_ns
    except OSError:
        return {}
    with _LOCK:
        cached, cached_stamp = _STATE["index"]
    if stamp != cached_stamp:
        with open(path, encoding="utf-8") as f:
            cached = json.load(f)
        with _LOCK:
            _STATE["index"] = (cached, stamp)
    return cached


def rules():
    return index().get("launchKeys", {}) if _STATE["folder"] else {}


def account():
    """The world's account, or None without a world."""
    return index().get("account") if _STATE["folder"] else None


def register(prefix_handlers):
    prefix_handlers["/_world"] = handle_world
    prefix_handlers["/_pages/"] = handle_page
    prefix_handlers["/static/"] = handle_legal_page


def plain_name(value):
    text = str(value)
    return bool(text) and text not in (".", "..") and "/" not in text and "\\" not in text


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
        if value and not plain_name(value):
            return None
        parts.append(str(value) if value else "none")
    return "@".join(parts)


def read(folder, key):
    """The bytes of <folder>/<key>.json, or None (also for no key)."""
    if key is None:
        return None
    path = os.path.join(folder, key + ".json")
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
        return read(folder, "launch" + path), 0
    keyed = os.path.join(folder, "launch" + path)
    payload = read(keyed, expand(rule["key"], plain))
    if payload is not None:
        return payload, 0
    missing = rule.get("missing")
    if isinstance(missing, dict):
        return None, int(missing.get("code", 1))
    if missing:
        return read(keyed, expand(missing, plain)), 0
    return None, 0


def handle_world(handler, body):
    if handler.command == "POST":
        try:
            change = json.loads(body or b"{}")
        except ValueError:
            return 400, {"code": 1, "message": "not JSON"}
        if not isinstance(change, dict):
            return 400, {"code": 1, "message": "not an object"}
        refused = sorted(name for name, value in change.items()
                         if name not in _STATE["state"] or not plain_name(value))
        if refused:
            return 400, {"code": 1, "message": "not a state member or not a plain name: " + ", ".join(refused)}
        with _LOCK:
            _STATE["state"].update({str(k): str(v) for k, v in change.items()})
            _STATE["changes"].append(change)
    with _LOCK:
        return 200, {"state": dict(_STATE["state"]), "changes": list(_STATE["changes"])}


def page(title):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
            "<body><h1>%s</h1><p>A page of the demo world.</p></body></html>\n" % (title, title)).encode("utf-8")


def handle_page(handler, body):
    if handler.command not in ("GET", "HEAD"):
        return 405, {"code": 1, "message": "GET or HEAD"}
    name = handler.path.split("?")[0][len("/_pages/"):]
    if not name:
        return 404, {"code": 404}
    return 200, page("Veldmark: " + html.escape(name)), "text/html; charset=utf-8"


def handle_legal_page(handler, body):
    if handler.command not in ("GET", "HEAD"):
        return 405, {"code": 1, "message": "GET or HEAD"}
    parts = handler.path.split("?")[0].split("/")
    # "", "static", <folder>, <page>
    if len(parts) != 4 or not plain_name(parts[2]) or parts[3] not in LEGAL_PAGES:
        return 404, {"code": 404}
    return 200, page("Veldmark %s (%s)" % (LEGAL_PAGES[parts[3]], html.escape(parts[2]))), "text/html; charset=utf-8"

"""The launch server's log-upload endpoints and a log storage, in the services double.

  POST /api/v2/clientLog/uploadToken     in the request envelope (launch_server.py); recorded as
                         {"path", "headers", "plain"} like every launch-server request, and
                         answered {"code": 0, "message": "ok", "ret": <sealed payload>} with the
                         payload {"uploadId": "upload-<n>", "uploadUrl": "<this double's
                         origin>/_storage/upload-<n>", "cosKey": "logs/<fileName>", "method":
                         "PUT", "expireAt": <now + 600 s>}, n counting the tokens from 1.
  POST /api/v2/clientLog/uploadComplete  in the request envelope; recorded likewise and answered
                         {"code": 0, "message": "ok"}, not sealed.
  PUT, POST /_storage/<uploadId>         the storage: keeps the bytes as "<--dir>/storage/<uploadId>",
                         records {"method", "content_type", "content_length", "size", "md5",
                         "stored": that file's path} and answers 200 with "ok".

Scripts (POST /_script) for the two launch-server paths take what launch_server.py takes
("payload", "code", "message", "field", "tov") and the core's "status", "body", "delay_ms",
"drop", "times", "port", "headers"; besides:
  "fields"       members merged into the default token payload; a null value removes one
  "no_code"      true: the answer carries no "code"
  "sign_header"  the name the reply's sign header goes under (such as "TOV-SIGN")
Scripts for "/_storage/upload-<n>" are the core's (status, body, delay, drop).
"""
import hashlib
import os
import threading
import time

import launch_server
import tov_service

TOKEN_PATH = "/api/v2/clientLog/uploadToken"
COMPLETE_PATH = "/api/v2/clientLog/uploadComplete"
STORAGE_PREFIX = "/_storage/"

_STATE = {"tokens": 0, "folder": ""}
_LOCK = threading.Lock()
_HOOKS = {}


def configure(args):
    _STATE["folder"] = os.path.join(args.dir, "storage")


def register(handlers, prefix_handlers, record):
    """Adds the endpoints; record(path, entry) is the double's."""
    _HOOKS.update(record=record)
    handlers[TOKEN_PATH] = handle_token
    handlers[COMPLETE_PATH] = handle_complete
    prefix_handlers[STORAGE_PREFIX] = handle_storage


def opened(handler, body, path):
    """(session key, timestamp, nonce, plain) of a recorded request, or None when refused."""
    headers = tov_service.header_list(handler)
    try:
        session_key, timestamp, nonce, plain = launch_server.open_launch_request(handler, body)
    except tov_service.Refused as error:
        _HOOKS["record"](path, {"path": path, "error": str(error), "headers": headers})
        return None
    _HOOKS["record"](path, {"path": path, "headers": headers, "plain": plain.decode("utf-8", "replace")})
    return session_key, timestamp, nonce, plain


def default_token(handler, plain):
    import json
    with _LOCK:
        _STATE["tokens"] += 1
        upload_id = "upload-%d" % _STATE["tokens"]
    try:
        file_name = json.loads(plain).get("fileName", "")
    except ValueError:
        file_name = ""
    port = handler.connection.getsockname()[1]
    return {"uploadId": upload_id, "uploadUrl": "https://127.0.0.1:%d%s%s" % (port, STORAGE_PREFIX, upload_id),
            "cosKey": "logs/" + file_name, "method": "PUT", "expireAt": int(time.time()) + 600}


def handle_token(handler, body):
    request = opened(handler, body, TOKEN_PATH)
    if request is None:
        return 400, {"code": 1, "message": "refused"}
    session_key, timestamp, nonce, plain = request
    script = tov_service.peek_script(TOKEN_PATH, handler.connection.getsockname()[1])
    if "payload" not in script and script.get("field") != "none":
        payload = default_token(handler, plain)
        for name, value in script.get("fields", {}).items():
            if value is None:
                payload.pop(name, None)
            else:
                payload[name] = value
        script = dict(script, payload=payload)
    reply, reply_headers = launch_server.answer(script, TOKEN_PATH, session_key, timestamp, nonce)
    if script.get("no_code"):
        reply.pop("code", None)
    if script.get("sign_header"):
        reply_headers = [(script["sign_header"], value) for _, value in reply_headers]
    handler.reply_headers = reply_headers
    return 200, reply


def handle_complete(handler, body):
    if opened(handler, body, COMPLETE_PATH) is None:
        return 400, {"code": 1, "message": "refused"}
    script = tov_service.peek_script(COMPLETE_PATH, handler.connection.getsockname()[1])
    return 200, {"code": script.get("code", 0), "message": script.get("message", "ok")}


def handle_storage(handler, body):
    path = handler.path.split("?")[0]
    _HOOKS["record"](path, {"method": handler.command, "content_type": handler.headers.get("Content-Type"),
                            "content_length": handler.headers.get("Content-Length"), "size": len(body),
                            "md5": hashlib.md5(body).hexdigest(), "stored": keep(path, body)})
    return 200, b"ok", "text/plain"


def keep(path, body):
    """The stored copy of an upload, so a test can open what the launcher sent; its path."""
    name = os.path.basename(path)
    if not _STATE["folder"] or not name or name.startswith("."):
        return ""
    os.makedirs(_STATE["folder"], exist_ok=True)
    stored = os.path.join(_STATE["folder"], name)
    with open(stored, "wb") as f:
        f.write(body)
    return stored

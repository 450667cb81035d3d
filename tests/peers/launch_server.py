"""The launch server's API in the services double, on the envelope core (tov_service.py).

  POST /api/v2/launch/getGameDataV7
  POST /api/v2/launch/getMainPackageManifestV7
  POST /api/v2/template/getCurrentVersionV2
  POST /api/v2/gpu/check
  POST /api/v2/launch/checkUpdate
  POST /api/v2/localization/getCurrentVersion
  POST /api/v2/launch/getLaunchChangelog

A request must carry the six envelope headers with "Tov-Service" "launch-server" and
"tov-request-base64encoded" "true", Content-Type "application/json", and a body that opens with
the session of "Tov-Client-Pub" under a "Tov-Sign" that verifies. One that does not is recorded
as {"path": ..., "error": <reason>, "headers": [[name, value], ...]} and answered with status
400. Every other request is recorded as {"path": ..., "headers": [...] in arrival order,
"plain": the opened body as text} (the core adds "port" and "client_port").

The answer is {"code": 0, "message": "ok", "ret": "<envelope>"}; the envelope seals the payload
with the request's session key, and the reply header "Tov-Sign" signs the request's timestamp
and nonce and the "ret" text. A script for the path (POST /_script) may carry, besides the
core's "status", "body", "delay_ms", "drop", "times", "port" and "headers":
  "payload"   the payload: an object (sent as compact JSON) or a raw text, sealed
  "code", "message"   the answer's code and message (the payload still goes with them)
  "field"     "none": no payload member at all
  "tov"       a fault of the envelope core: "unsigned", "other-nonce", "flip", "not-base64",
              "data" (the payload under "data", "ret" empty)
A path without a script answers from the demo world when --world is given (world_state.py: the
payload file <--world>/launch<path>.json, or the one its key rule picks); otherwise, and when
the world has no answer, {"code": 1, "message": "not scripted"}.
"""

import json

import tov_service
import world_state

SERVICE = "launch-server"
PATHS = ("/api/v2/launch/getGameDataV7", "/api/v2/launch/getMainPackageManifestV7",
         "/api/v2/template/getCurrentVersionV2", "/api/v2/gpu/check", "/api/v2/launch/checkUpdate",
         "/api/v2/localization/getCurrentVersion", "/api/v2/launch/getLaunchChangelog")
ENVELOPE_HEADERS = ("Tov-Client-Pub", "Tov-Sign", "Tov-Timestamp", "Tov-Nonce", "Tov-Service",
                    "tov-request-base64encoded")

_STATE = {"world": ""}
_HOOKS = {}


def add_arguments(parser):
    parser.add_argument("--world", default="",
                        help="a folder whose launch/<path>.json files answer unscripted paths")


def configure(args):
    _STATE["world"] = args.world
    world_state.configure(args.world)


def register(handlers, record):
    """Adds the endpoints; record(path, entry) is the double's."""
    _HOOKS.update(record=record)
    for path in PATHS:
        handlers[path] = handle_launch


def open_launch_request(handler, body):
    """(session key, timestamp, nonce, plain bytes) of a launch-server request, or Refused."""
    missing = [name for name in ENVELOPE_HEADERS if handler.headers.get(name) is None]
    if missing:
        raise tov_service.Refused("missing envelope headers %s" % ", ".join(missing))
    if handler.headers.get("Tov-Service") != SERVICE:
        raise tov_service.Refused("Tov-Service is %r, not %r" % (handler.headers.get("Tov-Service"), SERVICE))
    if handler.headers.get("Content-Type") != "application/json":
        raise tov_service.Refused("Content-Type is %r" % handler.headers.get("Content-Type"))
    _, session_key, timestamp, nonce, plain = tov_service.open_request(handler, body)
    return session_key, timestamp, nonce, plain


def scripted_payload(script, path, plain):
    """(payload bytes to seal or None for an answer without one, the world's code)."""
    if script.get("field") == "none":
        return None, 0
    if "payload" in script:
        payload = script["payload"]
        if isinstance(payload, str):
            return payload.encode("utf-8"), 0
        return json.dumps(payload, separators=(",", ":"), ensure_ascii=False).encode("utf-8"), 0
    return world_state.answer(path, plain)


def answer(script, path, session_key, timestamp, nonce, plain=b""):
    """(answer object, reply headers) of a request that opened."""
    payload, world_code = scripted_payload(script, path, plain)
    if not script and payload is None:
        if world_code:
            return {"code": world_code, "message": "no such version"}, []
        return {"code": 1, "message": "not scripted"}, []
    code = script.get("code", 0)
    message = script.get("message", "ok")
    if payload is None:
        return {"code": code, "message": message}, []
    sealed, headers = tov_service.seal_reply(SERVICE, session_key, timestamp, nonce, payload, script.get("tov"))
    sealed["code"] = code
    sealed["message"] = message
    return sealed, headers


def handle_launch(handler, body):
    path = handler.path.split("?")[0]
    headers = tov_service.header_list(handler)
    try:
        session_key, timestamp, nonce, plain = open_launch_request(handler, body)
    except tov_service.Refused as error:
        _HOOKS["record"](path, {"path": path, "error": str(error), "headers": headers})
        return 400, {"code": 1, "message": "refused"}
    _HOOKS["record"](path, {"path": path, "headers": headers, "plain": plain.decode("utf-8", "replace")})
    script = tov_service.peek_script(path, handler.connection.getsockname()[1])
    reply, reply_headers = answer(script, path, session_key, timestamp, nonce, plain)
    handler.reply_headers = reply_headers
    return 200, reply

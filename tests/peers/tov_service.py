"""The service side of the protected-request envelope, for the services double.

Its own crypto over tov_crypto.py, independent of the launcher's code. A launch-server or
account endpoint builds on it: open_request() checks and opens one sealed request, seal_reply()
makes the reply payload and its signature. The double registers POST /_tov/echo from here.

Each service has a key pair made at start; ready_info() gives their public keys for the ready
line ({"launchServerPubKey": ..., "accountServerPubKey": ...}, Base64 SubjectPublicKeyInfo).

POST /_tov/echo opens the body with the session of "Tov-Client-Pub" for "Tov-Service", checks
"Tov-Sign" over "Tov-Service", "Tov-Timestamp", "Tov-Nonce" and the SHA-256 of the raw cipher
bytes, records {"headers": [[name, value], ...] in arrival order, "plain": text,
"plain_b64": ...} and answers {"code": 0, "ret": "<envelope of the same plain body>"} with the
reply header "Tov-Sign" over the request's timestamp and nonce and the "ret" text. A refused
request is recorded as {"error": ..., "headers": [...]} and answered with status 400.

A script for "/_tov/echo" (POST /_script) may carry "tov": one of
  "unsigned"     no Tov-Sign header
  "other-nonce"  Tov-Sign made over another nonce (a reply replayed for another request)
  "flip"         one byte of the envelope flipped (signed as sent)
  "not-base64"   a text that is not Base64 in the envelope's place (signed as sent)
  "data"         the envelope under "data", "ret" empty
  "both"         the envelope under "ret" and another one (of other bytes) under "data"
  "neither"      no "ret" and no "data"
"""

import base64
import uuid

import tov_crypto

SERVICE_NAMES = {"launch-server": "launchServerPubKey", "app": "accountServerPubKey"}
ECHO_PATH = "/_tov/echo"
DEFAULT_SIGN_KEY = "Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh"

_STATE = {"sign_key": DEFAULT_SIGN_KEY.encode("ascii"),
          "keys": {name: tov_crypto.ServiceKey() for name in SERVICE_NAMES}}
_HOOKS = {}


class Refused(Exception):
    pass


def add_arguments(parser):
    parser.add_argument("--sign-key", default=DEFAULT_SIGN_KEY,
                        help="the launcher's key text, whose ASCII bytes sign requests and replies")


def configure(args):
    _STATE["sign_key"] = args.sign_key.encode("ascii")


def ready_info():
    return {SERVICE_NAMES[name]: key.public_b64() for name, key in _STATE["keys"].items()}


def register(handlers, record, scripts, lock):
    """Adds the endpoints; record(path, entry) and the script table are the double's."""
    _HOOKS.update(record=record, scripts=scripts, lock=lock)
    handlers[ECHO_PATH] = handle_echo


def peek_script(path, port=None):
    """The script the double will apply to this request, without taking it; with the port the
    request arrived on, scripts for other ports are passed over as the double does."""
    with _HOOKS["lock"]:
        for script in _HOOKS["scripts"].get(path, []):
            if port is None or script.get("port") in (None, port):
                return dict(script)
        return {}


def header_list(handler):
    return [[name, value] for name, value in handler.headers.items()]


def open_request(handler, body):
    """(service, session key, timestamp, nonce, plain bytes) of a sealed request, or Refused."""
    headers = handler.headers
    service = headers.get("Tov-Service", "")
    if service not in _STATE["keys"]:
        raise Refused("unknown Tov-Service %r" % service)
    if headers.get("tov-request-base64encoded") != "true":
        raise Refused("tov-request-base64encoded is %r" % headers.get("tov-request-base64encoded"))
    timestamp = headers.get("Tov-Timestamp", "")
    nonce = headers.get("Tov-Nonce", "")
    try:
        cipher = tov_crypto.b64decode_strict(body)
        if not tov_crypto.verify(_STATE["sign_key"], service, timestamp, nonce, cipher,
                                 headers.get("Tov-Sign", "")):
            raise Refused("Tov-Sign does not verify")
        session_key = _STATE["keys"][service].session_key(headers.get("Tov-Client-Pub", ""))
        plain = tov_crypto.open_envelope(session_key, cipher)
    except tov_crypto.TovError as error:
        raise Refused(str(error)) from None
    return service, session_key, timestamp, nonce, plain


def seal_reply(service, session_key, timestamp, nonce, plain, fault=None):
    """(reply JSON object, reply headers) carrying plain, with an optional scripted fault."""
    envelope = tov_crypto.b64encode(tov_crypto.seal(session_key, plain))
    if fault == "flip":
        raw = bytearray(base64.b64decode(envelope))
        raw[len(raw) // 2] ^= 0x01
        envelope = tov_crypto.b64encode(bytes(raw))
    elif fault == "not-base64":
        envelope = "this is *not* Base64!"
    signed_nonce = str(uuid.uuid4()) if fault == "other-nonce" else nonce
    sign = tov_crypto.sign(_STATE["sign_key"], service, timestamp, signed_nonce, envelope.encode("ascii"))
    headers = [] if fault == "unsigned" else [("Tov-Sign", sign)]
    if fault == "data":
        payload = {"code": 0, "ret": "", "data": envelope}
    elif fault == "both":
        other = tov_crypto.b64encode(tov_crypto.seal(session_key, b"not the reply: " + plain))
        payload = {"code": 0, "ret": envelope, "data": other}
    elif fault == "neither":
        payload = {"code": 0}
    else:
        payload = {"code": 0, "ret": envelope}
    return payload, headers


def handle_echo(handler, body):
    headers = header_list(handler)
    try:
        service, session_key, timestamp, nonce, plain = open_request(handler, body)
    except Refused as error:
        _HOOKS["record"](ECHO_PATH, {"error": str(error), "headers": headers})
        return 400, {"code": 1, "msg": "refused"}
    _HOOKS["record"](ECHO_PATH, {"headers": headers, "plain": plain.decode("utf-8", "replace"),
                                 "plain_b64": tov_crypto.b64encode(plain)})
    fault = peek_script(ECHO_PATH).get("tov")
    payload, reply_headers = seal_reply(service, session_key, timestamp, nonce, plain, fault)
    handler.reply_headers = reply_headers
    return 200, payload

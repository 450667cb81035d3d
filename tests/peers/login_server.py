"""The login server in the services double: it issues identity tokens.

  POST /v3/api/v3/passport/identity-token/issue

The login server's base address ends in "/v3" (its signing service sits on the same base).
The body is opened with the "app" key pair of the envelope core (tov_service.py): the session
comes from "Tov-Client-Pub", "Tov-Sign" must verify, and "Tov-Service" must be "app". Each
request is recorded as {"headers": [[name, value], ...] in arrival order, "plain": the opened
body as text, "token": the issued token or ""}; one that does not open as {"error": ...,
"headers": [...]}, answered with status 400.

With a demo world (world_state.py), tokens are issued to the world's account only: a body
whose "channelToken" and "nxiToken" are not the account's is answered {"code": 50, "message":
"unknown account"}, the refusal of an account that is not the server's.

The answer is {"code": 0, "message": "", "data": "<envelope>"}: the envelope seals
{"identityToken": "idt-<n>"} (n counts the tokens issued, from 1) with the request's session
key, and the reply header "Tov-Sign" signs the request's "Tov-Timestamp" and "Tov-Nonce" and
the "data" text.

A script for the path (POST /_script) may carry, besides the core's "status", "body",
"delay_ms", "drop", "times" and "headers":
  "code", "message"  the answer {"code": code, "message": message}, without "data", when code
                     is not 0 (a refusal; message defaults to "refused")
  "omit_code"        no "code" member in the answer
  "data"             this text in place of the envelope (an empty text with code 0)
  "omit_sign"        no "Tov-Sign" reply header
  "sign_nonce"       "Tov-Sign" made over another nonce than the request's
  "flip"             one byte of the envelope changed (signed as sent)
  "payload"          this text sealed in place of the token JSON
"""

import json

import tov_service
import world_state

PATH = "/v3/api/v3/passport/identity-token/issue"
SERVICE = "app"
UNKNOWN_ACCOUNT = 50

_STATE = {"issued": 0}
_HOOKS = {}


def register(handlers, record, lock):
    """Adds the endpoint; record(path, entry) and the lock are the double's."""
    _HOOKS.update(record=record, lock=lock)
    handlers[PATH] = handle_issue


def next_token():
    with _HOOKS["lock"]:
        _STATE["issued"] += 1
        return "idt-%d" % _STATE["issued"]


def open_issue(handler, body):
    """(session key, timestamp, nonce, plain bytes) of an issue request, or tov_service.Refused."""
    if handler.headers.get("Tov-Service", "") != SERVICE:
        raise tov_service.Refused("Tov-Service is %r, not %r" % (handler.headers.get("Tov-Service"), SERVICE))
    _, session_key, timestamp, nonce, plain = tov_service.open_request(handler, body)
    return session_key, timestamp, nonce, plain


def foreign_account(plain):
    """Whether a world is served and the body does not carry its account's tokens."""
    account = world_state.account()
    if not account:
        return False
    try:
        body = json.loads(plain)
    except ValueError:
        return True
    return not isinstance(body, dict) or any(body.get(name) != account.get(name)
                                             for name in ("channelToken", "nxiToken"))


def envelope_fault(script):
    """The envelope core's fault for the script: a changed byte wins over another nonce."""
    if script.get("flip"):
        return "flip"
    if script.get("sign_nonce"):
        return "other-nonce"
    return None


def sealed_answer(script, session_key, timestamp, nonce, token):
    """(answer object, reply headers) of an issue that is not refused."""
    if "payload" in script:
        plain = str(script["payload"]).encode("utf-8")
    else:
        plain = json.dumps({"identityToken": token}, separators=(",", ":")).encode("utf-8")
    sealed, headers = tov_service.seal_reply(SERVICE, session_key, timestamp, nonce, plain,
                                             envelope_fault(script))
    data = script["data"] if "data" in script else sealed["ret"]
    if script.get("omit_sign"):
        headers = []
    return {"code": 0, "message": "", "data": data}, headers


def handle_issue(handler, body):
    headers = tov_service.header_list(handler)
    try:
        session_key, timestamp, nonce, plain = open_issue(handler, body)
    except tov_service.Refused as error:
        _HOOKS["record"](PATH, {"error": str(error), "headers": headers})
        return 400, {"code": 1, "message": "refused"}
    script = tov_service.peek_script(PATH)
    if not script and foreign_account(plain):
        script = {"code": UNKNOWN_ACCOUNT, "message": "unknown account"}
    code = script.get("code", 0)
    token = ""
    if code != 0:
        answer, reply_headers = {"code": code, "message": script.get("message", "refused")}, []
    else:
        token = "" if "payload" in script or "data" in script else next_token()
        answer, reply_headers = sealed_answer(script, session_key, timestamp, nonce, token)
        if "message" in script:
            answer["message"] = script["message"]
    if script.get("omit_code"):
        answer.pop("code", None)
    _HOOKS["record"](PATH, {"headers": headers, "plain": plain.decode("utf-8", "replace"), "token": token})
    handler.reply_headers = reply_headers
    return 200, answer

"""The login server's signing service in the services double: it signs content-host paths.

  POST /v3/api/cdn/auth/getSignedUrl

The request must carry "content-type" "application/x-www-form-urlencoded", "sdk-appid" "veld",
"sdk-udid", "X-Launch-Version" and a decimal "Tov-Nonce". The body is the form field "data":
percent-decoded, Base64-decoded, AES-192-CBC-decrypted under the shared pair (--aes-pair, the
launcher's "aesOpenApi" value) and gunzipped, it must be a compact JSON object (members in name
order) with exactly "account", "channelName", "host", "paths" (strings), "platform"
"windows_oversea_release" and "serverNode" "VG". The object is recorded as {"sign": {...},
"headers": [[name, value], ...]}; a request that fails a check as {"error": ..., "headers":
[...]}, answered with status 400.

The answer is {"code": 0, "ret": <Base64 of AES-192-CBC of gzip of the payload JSON>}; the
payload is {"nonce": <the Tov-Nonce>, "signedUrl": {path: path + "?sig=" + hex HMAC-SHA256 of
the path}}. A script for the path (POST /_script) may carry, besides the core's "status",
"body", "delay_ms", "drop", "times" and "headers":
  "nonce"   "wrong" (another nonce) or "missing" (no "nonce" member)
  "omit"    paths left out of "signedUrl"
  "signed"  {path: value}: values replacing the made ones
  "code"    the answer's code (the payload still goes with it)
  "ret"     this raw text in place of the sealed payload
"""

import base64
import binascii
import gzip
import hashlib
import hmac
import json
import urllib.parse

import tov_crypto
import tov_service

PATH = "/v3/api/cdn/auth/getSignedUrl"
MEMBERS = {"account", "channelName", "host", "paths", "platform", "serverNode"}

_STATE = {"pair": ""}
_HOOKS = {}


class Refused(Exception):
    pass


def add_arguments(parser):
    parser.add_argument("--aes-pair", default="",
                        help="the launcher's shared key pair: Base64 key, a comma, Base64 IV")


def configure(args):
    _STATE["pair"] = args.aes_pair


def register(handlers, record):
    """Adds the endpoint; record(path, entry) is the double's."""
    _HOOKS.update(record=record)
    handlers[PATH] = handle_sign


def key_pair():
    if not _STATE["pair"]:
        raise Refused("the double was started without --aes-pair")
    return tov_crypto.split_key_pair(_STATE["pair"])


def check_headers(handler):
    headers = handler.headers
    expected = {"content-type": "application/x-www-form-urlencoded", "sdk-appid": "veld"}
    for name, value in expected.items():
        if headers.get(name) != value:
            raise Refused("%s is %r" % (name, headers.get(name)))
    for name in ("sdk-udid", "X-Launch-Version"):
        if not headers.get(name):
            raise Refused("%s missing" % name)
    nonce = headers.get("Tov-Nonce", "")
    if not nonce.isdigit():
        raise Refused("Tov-Nonce %r is not decimal" % nonce)
    return nonce


def open_sign_object(body):
    """The sign object of a request body, checked, or Refused."""
    text = body.decode("ascii", "replace")
    if not text.startswith("data="):
        raise Refused("body is not the form field data")
    key, iv = key_pair()
    try:
        cipher = base64.b64decode(urllib.parse.unquote(text[len("data="):]), validate=True)
        plain = gzip.decompress(tov_crypto.aes_cbc_decrypt(key, iv, cipher))
    except (binascii.Error, OSError, EOFError, tov_crypto.TovError) as error:
        raise Refused("data does not open: %s" % error)
    sign = json.loads(plain)
    if not isinstance(sign, dict):
        raise Refused("sign object is not a JSON object")
    if json.dumps(sign, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode() != plain:
        raise Refused("sign object is not compact JSON in name order")
    if set(sign) != MEMBERS:
        raise Refused("sign object members %s" % sorted(sign))
    if sign["platform"] != "windows_oversea_release" or sign["serverNode"] != "VG":
        raise Refused("platform %r serverNode %r" % (sign["platform"], sign["serverNode"]))
    if not isinstance(sign["paths"], list) or not all(isinstance(path, str) for path in sign["paths"]):
        raise Refused("paths is not a list of strings")
    return sign


def signature(path):
    key, _ = key_pair()
    return hmac.new(key, path.encode("utf-8"), hashlib.sha256).hexdigest()


def seal(payload):
    key, iv = key_pair()
    plain = json.dumps(payload, separators=(",", ":")).encode("utf-8")
    return base64.b64encode(tov_crypto.aes_cbc_encrypt(key, iv, gzip.compress(plain))).decode("ascii")


def payload_for(script, nonce, paths):
    signed = {path: path + "?sig=" + signature(path) for path in paths}
    for path in script.get("omit", []):
        signed.pop(path, None)
    signed.update(script.get("signed", {}))
    payload = {"nonce": nonce + "1" if script.get("nonce") == "wrong" else nonce, "signedUrl": signed}
    if script.get("nonce") == "missing":
        del payload["nonce"]
    return payload


def handle_sign(handler, body):
    headers = tov_service.header_list(handler)
    try:
        nonce = check_headers(handler)
        sign = open_sign_object(body)
    except (Refused, ValueError) as error:
        _HOOKS["record"](PATH, {"error": str(error), "headers": headers})
        return 400, {"code": 1, "message": "refused"}
    _HOOKS["record"](PATH, {"sign": sign, "headers": headers})
    script = tov_service.peek_script(PATH)
    ret = script["ret"] if "ret" in script else seal(payload_for(script, nonce, sign["paths"]))
    return 200, {"code": script.get("code", 0), "ret": ret}

"""The maker's customer-service site in the services double.

  POST /fans/ext.php     the device description, an application/x-www-form-urlencoded form
                         decoded by the parser below (not the standard library's). Recorded as
                         {"fields": [[name, value], ...] in the order sent, "content_type",
                         "verdict": "ok" or what is wrong}; the fields must be exactly appid,
                         uid, roleid, exmap, sign in that order, and sign the MD5 (lower-case
                         hex) of appid, exmap, roleid, uid and the signing constant. Answered
                         204 either way, unless a script says otherwise.
  GET  /fans/faq.php     the help page: the query decoded as a standard server does (parse_qsl),
                         "sig" recomputed as the MD5 of the other values in key order and the
                         constant. Recorded as {"query": [[name, value], ...], "sig_valid": bool}
                         and answered 200 with a small page saying whether the signature holds.
  GET  /shop             the top-up store of the demo world: a small page, 200.

--customer-service-key <32 hex digits> is the signing constant the site shares with the
launcher. The core (services_double.py) applies the scripts for the paths (status, body, delay,
drop, headers, port).
"""
import hashlib
from urllib.parse import parse_qsl, urlsplit

EXT_PATH = "/fans/ext.php"
FAQ_PATH = "/fans/faq.php"
SHOP_PATH = "/shop"
EXT_FIELDS = ["appid", "uid", "roleid", "exmap", "sign"]

_STATE = {"key": ""}


def add_arguments(parser):
    parser.add_argument("--customer-service-key", default="",
                        help="the signing constant of the customer-service pages")


def configure(args):
    _STATE["key"] = args.customer_service_key


def signature(values):
    return hashlib.md5(("".join(values) + _STATE["key"]).encode("utf-8")).hexdigest()


def unescape(text):
    """One form value: "+" is a blank, "%XX" a byte, the bytes UTF-8."""
    out = bytearray()
    index = 0
    raw = text.encode("ascii")
    while index < len(raw):
        byte = raw[index]
        if byte == ord("+"):
            out.append(0x20)
        elif byte == ord("%"):
            digits = raw[index + 1:index + 3]
            if len(digits) != 2 or not all(chr(d) in "0123456789ABCDEFabcdef" for d in digits):
                raise ValueError("bad escape at %d" % index)
            out.append(int(digits, 16))
            index += 2
        else:
            out.append(byte)
        index += 1
    return out.decode("utf-8")


def parse_form(body):
    fields = []
    for pair in body.decode("ascii").split("&"):
        name, equals, value = pair.partition("=")
        if not equals:
            raise ValueError("field without '=': %r" % pair)
        fields.append([unescape(name), unescape(value)])
    return fields


def ext_verdict(fields):
    names = [name for name, _ in fields]
    if names != EXT_FIELDS:
        return "fields %s" % names
    values = dict(fields)
    expected = signature([values["appid"], values["exmap"], values["roleid"], values["uid"]])
    return "ok" if values["sign"] == expected else "sign mismatch"


def register(handlers, prefix_handlers, record):
    """Adds the endpoints; record(path, entry) is the double's."""

    def handle_ext(handler, body):
        content_type = handler.headers.get("Content-Type", "")
        try:
            fields = parse_form(body)
            verdict = ext_verdict(fields)
        except (ValueError, UnicodeDecodeError) as error:
            fields, verdict = [], "unreadable form: %s" % error
        record(EXT_PATH, {"fields": fields, "content_type": content_type, "verdict": verdict})
        return 204, b"", "text/plain"

    def handle_faq(handler, body):
        if handler.command != "GET":
            return 405, b"", "text/plain"
        query = parse_qsl(urlsplit(handler.path).query, keep_blank_values=True)
        params = [(name, value) for name, value in query if name != "sig"]
        sig = [value for name, value in query if name == "sig"]
        valid = len(sig) == 1 and sig[0] == signature([value for _, value in sorted(params)])
        record(FAQ_PATH, {"query": [[name, value] for name, value in query], "sig_valid": valid})
        verdict = "The signature holds." if valid else "The signature does not hold."
        page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Customer support</title></head>" \
               "<body><h1>Customer support (services double)</h1><p>%s</p></body></html>" % verdict
        return 200, page.encode("utf-8"), "text/html; charset=utf-8"

    def handle_shop(handler, body):
        record(SHOP_PATH, {"method": handler.command, "path": handler.path})
        page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Top-up store</title></head>" \
               "<body><h1>Top-up store (services double)</h1></body></html>"
        return 200, page.encode("utf-8"), "text/html; charset=utf-8"

    handlers[EXT_PATH] = handle_ext
    prefix_handlers[FAQ_PATH] = handle_faq
    prefix_handlers[SHOP_PATH] = handle_shop

#!/usr/bin/env python3
"""The maker's services played on 127.0.0.1 over HTTPS, for the tests.

  services_double.py --dir <folder> [--ca-dir <folder>] [--key <base64>] [--label <text>]
                     [--log-key <base64>] [--log-iv <base64>] [--ports <count> | --ports <N,M,...>]
                     [--sign-key <text>] [--world <folder>]
                     [--aes-pair <Base64 key>,<Base64 IV>]
  services_double.py --describe

makes, or takes when present, a test CA and a server certificate for 127.0.0.1 and "localhost"
(test_ca.py) in the --ca-dir folder (default: <folder>), listens on <count> free ports (default
1; the launch server's primary and backup use two) or on the ports listed, with the same
certificate and endpoints, and prints one JSON line when ready:
{"port": N, "ports": [N, ...], "ca": "<ca folder>/ca.pem"}. A listed port that is taken ends it
with status 3 and "port N is taken" on stderr, so its starter picks another.
--describe prints {"modules": [...]}, the services it plays besides the event collector and the
log service, and exits.
Every record carries "port", the port the request arrived on, and "client_port", the client's
source port (the same one for requests sent over one reused connection).

Endpoints:
  POST /collect          the event collector: the body is decoded (event_collector.py) and its
                         events recorded; the answer is {"code": 0} with status 200 unless a
                         script says otherwise. An unreadable body is recorded as such and
                         answered with status 400.
  POST /logservice/v4    the log service: a multipart form with the parts "metadata" (Base64 of
                         IV + AES-256-CBC of the metadata JSON) and "file" (IV + AES-256-CBC of
                         an upload-log file). Recorded as {"metadata": {...}, "file_name": ...,
                         "records": [texts split at NUL bytes], "size": plaintext bytes,
                         "headers": {...}}; a malformed request as {"error": "..."}, status 400.
  POST /crash/crashreport/v2  the crash endpoint (crash_service.py): parts "metadata" (as
                         above, with further members allowed) and one to three "files" (the
                         dump first, not encrypted). Recorded as {"metadata": {...}, "parts":
                         [...], "file_name": ..., "content": text, "size": bytes, "headers": {...}}.
  GET, HEAD, POST, PUT /t/<anything>   a plain test endpoint (launch_transport.py).
  POST /_script          {"path": "/collect", "status": 500, "body": "...", "delay_ms": 0,
                         "drop": false, "times": 1, "port": N, "headers": [["X-A", "1"]]}:
                         the next <times> requests to <path> (query not counted), on port N
                         only when "port" is given, are answered that way: delay_ms waits (or
                         holds the reply) before answering, drop closes the connection without
                         an answer, headers are added to the answer exactly as given (names
                         that differ only in case included).
  GET  /_received        everything received so far by path, as JSON: {"/collect":
                         [{"events": [...], "headers": {...}, "port": N, "client_port": M} or
                         {"error": "..."}]}.
  POST /_tov/echo        the envelope of the protected services (tov_service.py); the ready
                         line also carries the services' public keys.
  POST /v3/api/v3/passport/identity-token/issue  the login server (login_server.py).
  POST /api/v2/...       the launch server's paths (launch_server.py); --world <folder>
                         names the demo world's payload files for unscripted paths.
  POST /v3/api/cdn/auth/getSignedUrl  the login server's signing service (signing_service.py);
                         --aes-pair <pair> is the launcher's shared key pair it opens and seals with.
  GET, POST /_world      the demo world's state (world_state.py), with --world.
  GET /_pages/<name>, GET /static/<folder>/terms-of-service.html and privacy-policy.html
                         small pages for the demo world's news, guide and support links and
                         its legal pages (world_state.py).
  POST /api/download-stats/upload  the download-statistics service (download_stats.py).
  POST /api/v2/clientLog/...  the launch server's log-upload paths and PUT, POST /_storage/...
                         the log storage (client_log.py).
  POST /fans/ext.php, GET /fans/faq.php  the customer-service site (customer_service.py);
                         --customer-service-key <hex> is its signing constant. GET /shop, the
                         demo world's top-up store page.
Later services add their POST endpoints to HANDLERS, or endpoints for a path prefix and any
method to PREFIX_HANDLERS.
"""
import argparse
import base64
import binascii
import errno
import json
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_log  # noqa: E402
import crash_service  # noqa: E402
import customer_service  # noqa: E402
import download_stats  # noqa: E402
import event_collector  # noqa: E402
import launch_server  # noqa: E402
import launch_transport  # noqa: E402
import login_server  # noqa: E402
import signing_service  # noqa: E402
import test_ca  # noqa: E402
import tov_service  # noqa: E402
import world_state  # noqa: E402

STATE_LOCK = threading.Lock()
RECEIVED = {}
SCRIPTS = {}
OPTIONS = {}
# The connection of the request the current thread is serving: {"port", "client_port"}.
CURRENT = threading.local()


def record(path, entry):
    entry = dict(entry, port=getattr(CURRENT, "port", 0), client_port=getattr(CURRENT, "client_port", 0))
    with STATE_LOCK:
        RECEIVED.setdefault(path, []).append(entry)


def next_script(path):
    """The first script for path that applies to the current request's port, used up once."""
    port = getattr(CURRENT, "port", 0)
    with STATE_LOCK:
        queue = SCRIPTS.get(path, [])
        for index, script in enumerate(queue):
            if script.get("port") not in (None, port):
                continue
            script["times"] = script.get("times", 1) - 1
            if script["times"] <= 0:
                queue.pop(index)
            return dict(script)
        return None


def handle_collect(handler, body):
    try:
        events = event_collector.decode_body(body, OPTIONS["key"], OPTIONS["label"])
    except Exception as error:  # any unreadable body is recorded and refused
        record("/collect", {"error": str(error), "size": len(body)})
        return 400, {"code": 1, "msg": "unreadable body"}
    headers = {name.lower(): value for name, value in handler.headers.items()}
    record("/collect", {"events": events, "headers": headers})
    return 200, {"code": 0}


METADATA_MEMBERS = {"bundle_name", "cpuabi", "ip", "lang", "udid", "uid", "version", "platform",
                    "osVersion", "appName", "app_index", "sourceMac", "gpuInfoList"}


class BadRequest(Exception):
    pass


def parse_multipart(content_type, body):
    """[(headers, data)] of a multipart/form-data body; headers with lower-case names."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not content_type or not content_type.startswith("multipart/form-data") or not match:
        raise BadRequest("not multipart/form-data: %r" % content_type)
    delimiter = b"--" + match.group(1).encode()
    chunks = body.split(delimiter)
    if len(chunks) < 3 or not chunks[-1].startswith(b"--"):
        raise BadRequest("multipart without its closing delimiter")
    parts = []
    for chunk in chunks[1:-1]:
        if not chunk.startswith(b"\r\n") or not chunk.endswith(b"\r\n"):
            raise BadRequest("malformed part framing")
        head, separator, data = chunk[2:-2].partition(b"\r\n\r\n")
        if not separator:
            raise BadRequest("part without headers")
        headers = {}
        for line in head.decode("utf-8").split("\r\n"):
            name, colon, value = line.partition(":")
            if not colon:
                raise BadRequest("bad part header line %r" % line)
            headers[name.strip().lower()] = value.strip()
        parts.append((headers, data))
    return parts


def disposition(headers):
    """(name, filename or None) of a part's Content-Disposition: form-data header."""
    value = headers.get("content-disposition", "")
    if not value.startswith("form-data"):
        raise BadRequest("part is not form-data: %r" % value)
    fields = dict(re.findall(r';\s*(\w+)="([^"]*)"', value))
    return fields.get("name"), fields.get("filename")


def v4_decrypt(data):
    """The plaintext of an IV-prefixed AES-256-CBC part with PKCS#7 padding."""
    key = base64.b64decode(OPTIONS["log_key"], validate=True)
    iv = base64.b64decode(OPTIONS["log_iv"], validate=True)
    if len(data) < 32 or (len(data) - 16) % 16:
        raise BadRequest("encrypted part of %d bytes" % len(data))
    if data[:16] != iv:
        raise BadRequest("encrypted part does not start with the IV")
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(data[16:]) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        raise BadRequest("bad padding")


def read_metadata(headers, data):
    if disposition(headers) != ("metadata", None):
        raise BadRequest("first part is not metadata: %r" % (disposition(headers),))
    if headers.get("content-type") != "text/plain":
        raise BadRequest("metadata content type %r" % headers.get("content-type"))
    try:
        plain = v4_decrypt(base64.b64decode(data, validate=True))
    except binascii.Error:
        raise BadRequest("metadata is not Base64")
    metadata = json.loads(plain)
    if not isinstance(metadata, dict):
        raise BadRequest("metadata is not a JSON object")
    if json.dumps(metadata, separators=(",", ":"), ensure_ascii=False).encode() != plain:
        raise BadRequest("metadata JSON is not compact UTF-8")
    if set(metadata) != METADATA_MEMBERS:
        raise BadRequest("metadata members %s" % sorted(metadata))
    if not all(isinstance(value, str) for value in metadata.values()):
        raise BadRequest("metadata member that is not a string")
    if not isinstance(json.loads(metadata["gpuInfoList"]), list):
        raise BadRequest("gpuInfoList is not a JSON array text")
    return metadata


def read_upload(handler, body, field):
    """(metadata, file name, file part data, headers) of a log-service request."""
    headers = {name.lower(): value for name, value in handler.headers.items()}
    if headers.get("user-agent") != "Mozilla/5.0" or headers.get("x-app-id") != "veld":
        raise BadRequest("request headers %r" % headers)
    parts = parse_multipart(headers.get("content-type"), body)
    if len(parts) != 2:
        raise BadRequest("%d parts" % len(parts))
    metadata = read_metadata(*parts[0])
    file_headers, data = parts[1]
    name, file_name = disposition(file_headers)
    if name != field or not file_name:
        raise BadRequest("file part %r %r" % (name, file_name))
    if file_headers.get("content-type") != "application/octet-stream":
        raise BadRequest("file content type %r" % file_headers.get("content-type"))
    return metadata, file_name, data, headers


def handle_log(handler, body):
    try:
        metadata, file_name, data, headers = read_upload(handler, body, "file")
        if "logbackup" not in file_name.lower():
            raise BadRequest("log file name %r" % file_name)
        plain = v4_decrypt(data)
    except (BadRequest, ValueError) as error:
        record("/logservice/v4", {"error": str(error), "size": len(body)})
        return 400, {"code": 1, "msg": "bad request"}
    records = [item.decode("utf-8", "replace") for item in plain.split(b"\0") if item]
    record("/logservice/v4", {"metadata": metadata, "file_name": file_name, "records": records,
                              "size": len(plain), "headers": headers})
    return 200, {"code": 0}


# POST endpoints by exact path: handler(request handler, body) -> (status, payload[, content type]).
HANDLERS = {"/collect": handle_collect, "/logservice/v4": handle_log,
            crash_service.PATH: crash_service.make_handler(sys.modules[__name__])}
# Endpoints for every path under a prefix and the methods GET, HEAD, POST and PUT, same form.
PREFIX_HANDLERS = {}
launch_transport.register(PREFIX_HANDLERS, record)
tov_service.register(HANDLERS, record, SCRIPTS, STATE_LOCK)
login_server.register(HANDLERS, record, STATE_LOCK)
launch_server.register(HANDLERS, record)
signing_service.register(HANDLERS, record)
download_stats.register(HANDLERS, record)
client_log.register(HANDLERS, PREFIX_HANDLERS, record)
world_state.register(PREFIX_HANDLERS)
customer_service.register(HANDLERS, PREFIX_HANDLERS, record)


def find_handler(method, path):
    if method == "POST" and path in HANDLERS:
        return HANDLERS[path]
    for prefix, handler in PREFIX_HANDLERS.items():
        if path.startswith(prefix):
            return handler
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, payload, content_type="application/json", extra_headers=()):
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        if status in (204, 304):
            data = b""  # no body may follow these: it would be read as the next reply
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra_headers:
            self.send_header(str(name), str(value))
        for name, value in self.__dict__.pop("reply_headers", ()):
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_GET(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def serve(self):
        CURRENT.port = self.connection.getsockname()[1]
        CURRENT.client_port = self.client_address[1]
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.path.split("?")[0]
        if self.command == "GET" and path == "/_received":
            with STATE_LOCK:
                self.reply(200, RECEIVED)
            return
        if self.command == "POST" and path == "/_script":
            script = json.loads(body)
            with STATE_LOCK:
                SCRIPTS.setdefault(script.get("path", "/collect"), []).append(script)
            self.reply(200, {"code": 0})
            return
        handler = find_handler(self.command, path)
        if not handler:
            self.reply(404, {"code": 404})
            return
        status, payload, *content_type = handler(self, body)
        script = next_script(path)
        if script:
            time.sleep(script.get("delay_ms", 0) / 1000.0)
            if script.get("drop"):
                self.close_connection = True
                self.connection.close()
                return
            status = script.get("status", status)
            if "body" in script:
                payload = script["body"].encode()
        self.reply(status, payload, *content_type, extra_headers=(script or {}).get("headers", []))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up on a held or dropped reply is part of the tests, not an error.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


# The services this double plays besides the event collector and the log service, which it
# serves itself: --describe names them, so a harness binds the world without what one lacks.
MODULES = [module.__name__ for module in (crash_service, launch_transport, tov_service, login_server, launch_server,
                                          signing_service, download_stats, client_log, world_state,
                                          customer_service)]
EXIT_PORT_TAKEN = 3
# Ports below this are never the double's own: a number under it is a count of free ports.
FIRST_PLAIN_PORT = 1024


def port_list(text):
    """--ports: a count of free ports to take ("2"), or the ports themselves ("40123,40124")."""
    numbers = [int(item) for item in text.split(",") if item.strip()]
    if not numbers or any(number <= 0 or number > 65535 for number in numbers):
        raise argparse.ArgumentTypeError("%r is neither a count nor a list of ports" % text)
    if "," not in text and numbers[0] < FIRST_PLAIN_PORT:
        return [0] * numbers[0]
    return numbers


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--describe", action="store_true", help="print the modules as JSON and exit")
    parser.add_argument("--dir")
    parser.add_argument("--ca-dir")
    parser.add_argument("--key", default="Ld3FhQz9Mw6TvBk1Xy8Pna==")
    parser.add_argument("--label", default="")
    parser.add_argument("--log-key", default="Tq7XvPz3Lm9RwYc2Hk5NbJd8Gf4Sa6Ue1Io0Ep9WrVx=")
    parser.add_argument("--log-iv", default="Hs8KdLq2Vz7NcXw4Pt1Rjg==")
    parser.add_argument("--ports", type=port_list, default=[0])
    tov_service.add_arguments(parser)
    launch_server.add_arguments(parser)
    signing_service.add_arguments(parser)
    customer_service.add_arguments(parser)
    args = parser.parse_args()
    if not args.describe and not args.dir:
        parser.error("--dir is required")
    return args


def listen(ports, context):
    """One server a port, or None when a given port is taken (the message names it)."""
    servers = []
    for port in ports:
        try:
            server = Server(("127.0.0.1", port), Handler)
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            print("port %d is taken" % port, file=sys.stderr, flush=True)
            for opened in servers:
                opened.server_close()
            return None
        server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
    return servers


def main():
    args = parse_arguments()
    if args.describe:
        print(json.dumps({"modules": MODULES}), flush=True)
        return 0
    tov_service.configure(args)
    launch_server.configure(args)
    signing_service.configure(args)
    customer_service.configure(args)
    client_log.configure(args)
    OPTIONS.update(key=args.key, label=args.label, log_key=args.log_key, log_iv=args.log_iv)
    os.makedirs(args.dir, exist_ok=True)
    tls = test_ca.make(args.ca_dir or args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls["cert"], tls["key"])
    servers = listen(args.ports, context)
    if servers is None:
        return EXIT_PORT_TAKEN
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = [server.server_address[1] for server in servers]
    print(json.dumps({"port": ports[0], "ports": ports, "ca": tls["ca"], **tov_service.ready_info()}), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

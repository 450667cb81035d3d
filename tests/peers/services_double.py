#!/usr/bin/env python3
"""The maker's services played on 127.0.0.1 over HTTPS, for the tests.

  services_double.py --dir <folder> [--key <base64>] [--label <text>]

makes a test CA and a server certificate for 127.0.0.1 in <folder> (ca.pem), listens on a free
port, and prints one JSON line when ready: {"port": N, "ca": "<folder>/ca.pem"}.

Endpoints:
  POST /collect          the event collector: the body is decoded (event_collector.py) and its
                         events recorded; the answer is {"code": 0} with status 200 unless a
                         script says otherwise. An unreadable body is recorded as such and
                         answered with status 400.
  POST /_script          {"path": "/collect", "status": 500, "body": "...", "delay_ms": 0,
                         "drop": false, "times": 1}: the next <times> requests to <path> are
                         answered that way (drop closes the connection without an answer).
  GET  /_received        everything received so far, as JSON: {"/collect": [{"events": [...],
                         "headers": {...}} or {"error": "..."}]}.
Later services add their endpoints to HANDLERS.
"""
import argparse
import datetime
import ipaddress
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import event_collector  # noqa: E402

STATE_LOCK = threading.Lock()
RECEIVED = {}
SCRIPTS = {}
OPTIONS = {}


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 signed by it; returns (ca, cert, key) paths."""
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Veldmark test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=7))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=7))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    paths = [os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key")]
    with open(paths[0], "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths[1], "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(paths[2], "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return paths


def record(path, entry):
    with STATE_LOCK:
        RECEIVED.setdefault(path, []).append(entry)


def next_script(path):
    with STATE_LOCK:
        queue = SCRIPTS.get(path, [])
        if not queue:
            return None
        script = queue[0]
        script["times"] = script.get("times", 1) - 1
        if script["times"] <= 0:
            queue.pop(0)
        return dict(script)


def handle_collect(handler, body):
    try:
        events = event_collector.decode_body(body, OPTIONS["key"], OPTIONS["label"])
    except Exception as error:  # any unreadable body is recorded and refused
        record("/collect", {"error": str(error), "size": len(body)})
        return 400, {"code": 1, "msg": "unreadable body"}
    headers = {name.lower(): value for name, value in handler.headers.items()}
    record("/collect", {"events": events, "headers": headers})
    return 200, {"code": 0}


HANDLERS = {"/collect": handle_collect}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, payload):
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/_received":
            with STATE_LOCK:
                self.reply(200, RECEIVED)
        else:
            self.reply(404, {"code": 404})

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/_script":
            script = json.loads(body)
            with STATE_LOCK:
                SCRIPTS.setdefault(script.get("path", "/collect"), []).append(script)
            self.reply(200, {"code": 0})
            return
        handler = HANDLERS.get(self.path.split("?")[0])
        if not handler:
            self.reply(404, {"code": 404})
            return
        status, payload = handler(self, body)
        script = next_script(self.path.split("?")[0])
        if script:
            time.sleep(script.get("delay_ms", 0) / 1000.0)
            if script.get("drop"):
                self.close_connection = True
                self.connection.close()
                return
            status = script.get("status", status)
            if "body" in script:
                payload = script["body"].encode()
        self.reply(status, payload)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--key", default="Ld3FhQz9Mw6TvBk1Xy8Pna==")
    parser.add_argument("--label", default="")
    args = parser.parse_args()
    OPTIONS.update(key=args.key, label=args.label)
    os.makedirs(args.dir, exist_ok=True)
    ca, cert, key = make_certificates(args.dir)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(json.dumps({"port": server.server_address[1], "ca": ca}), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

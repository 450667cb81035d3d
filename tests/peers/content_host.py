#!/usr/bin/env python3
"""A content host for the download-engine tests, for what a real web server cannot be told to do.

  content_host.py --root DIR [--rules FILE] [--log FILE] [--tls | --ca-dir DIR]
  content_host.py --make-certs DIR

Serves the files under DIR over HTTP/1.1 on 127.0.0.1 (a free port) with byte ranges and
keep-alive, and prints {"port": N} when ready. --tls serves HTTPS with a self-signed
certificate; --ca-dir (also spelt --tls-dir) makes a test CA and a certificate for 127.0.0.1
signed by it in DIR (ca.pem, cert.pem, key.pem: test_ca.py), serves HTTPS with that
certificate and adds "ca" to the ready line. --make-certs only writes those three files (for
another server, nginx) and prints their paths. Both take the three files as they are when DIR
has them already, so peers given one DIR share one test CA. The rules file (JSON, re-read on every request)
maps a request path to a behaviour:

  status N              answer N with a short body
  fail_first N          the first N requests answer fail_status (default 500)
  ignore_ranges         always answer 200 with the whole file
  redirect URL          answer 302 to URL
  x_headers [[n, v]]    extra response headers, names as given
  delay_ms N            wait before answering
  stall_after N         send N body bytes, then hold the connection for stall_ms (default 30000)
  drop_after N          send N body bytes, then close the connection
  throttle_bps N        send the body at about N bytes per second
  range_header S        spelling of Content-Range: "normal", "lower", "upper" or "none"
  range_length N        Content-Length sent with a 206 (default: the range's length)
  query_files {Q: F}    serve the file F (under DIR) when the query string is exactly Q
  accept_ranges false   leave out the "Accept-Ranges" header (ranges are still served)
  require_query NAME    answer 403 unless the query string holds the key NAME (a host that
                        serves signed addresses only)

HEAD is answered like GET, with the same rules, without a body.

Every request is appended to the log file as one JSON line: path, method, headers received.
"""
import argparse
import datetime
import json
import os
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_ca  # noqa: E402

LOCK = threading.Lock()
COUNTS = {}
LAST_RULES = [None]


def load_rules(path):
    """The current rules; new rules start the per-path request counts afresh."""
    text = ""
    if path and os.path.exists(path):
        try:
            with open(path, "r", encoding="utf-8") as f:
                text = f.read()
        except OSError:
            text = ""
    with LOCK:
        if text != LAST_RULES[0]:
            LAST_RULES[0] = text
            COUNTS.clear()
    try:
        return json.loads(text) if text else {}
    except ValueError:
        return {}


def parse_range(header, size):
    """(start, end) inclusive, None when absent, "bad" when unsatisfiable."""
    if not header or not header.startswith("bytes="):
        return None
    spec = header[len("bytes="):].split(",")[0].strip()
    first, _, last = spec.partition("-")
    try:
        if first == "":
            length = int(last)
            start, end = max(0, size - length), size - 1
        else:
            start = int(first)
            end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or start > end:
        return "bad"
    return start, min(end, size - 1)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ContentHost/1"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        entry = {"path": self.path, "method": self.command, "headers": {k: v for k, v in self.headers.items()}}
        if self.server.log_path:
            with LOCK, open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def send_small(self, status, body=b"error body\n", extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.record()
        path = self.path.split("?", 1)[0]
        rule = load_rules(self.server.rules_path).get(path, {})
        with LOCK:
            COUNTS[path] = COUNTS.get(path, 0) + 1
            count = COUNTS[path]
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        extra = [tuple(pair) for pair in rule.get("x_headers", [])]
        if "redirect" in rule:
            self.send_small(302, b"moved\n", extra + [("Location", rule["redirect"])])
            return
        if count <= rule.get("fail_first", 0):
            self.send_small(rule.get("fail_status", 500), extra=extra)
            return
        if "status" in rule:
            self.send_small(rule["status"], extra=extra)
            return
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        if "require_query" in rule and rule["require_query"] not in urllib.parse.parse_qs(query, keep_blank_values=True):
            self.send_small(403, b"unsigned\n", extra)
            return
        served = rule.get("query_files", {}).get(query, path.lstrip("/"))
        file_path = os.path.join(self.server.root, served)
        if not os.path.realpath(file_path).startswith(os.path.realpath(self.server.root)) or not os.path.isfile(file_path):
            self.send_small(404, extra=extra)
            return
        self.send_file(file_path, rule, extra)

    def send_file(self, file_path, rule, extra):
        size = os.path.getsize(file_path)
        wanted = None if rule.get("ignore_ranges") else parse_range(self.headers.get("Range"), size)
        if wanted == "bad":
            self.send_small(416, b"", extra + [("Content-Range", "bytes */%d" % size)])
            return
        start, end = (0, size - 1) if wanted is None else wanted
        length = end - start + 1 if size else 0
        self.send_response(200 if wanted is None else 206)
        for name, value in extra:
            self.send_header(name, value)
        if wanted is not None:
            spelling = rule.get("range_header", "normal")
            names = {"normal": "Content-Range", "lower": "content-range", "upper": "CONTENT-RANGE"}
            if spelling in names:
                self.send_header(names[spelling], "bytes %d-%d/%d" % (start, end, size))
            self.send_header("Content-Length", str(rule.get("range_length", length)))
        else:
            self.send_header("Content-Length", str(length))
        if rule.get("accept_ranges", True):
            self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        if self.command != "HEAD":
            self.stream(file_path, start, length, rule)

    def stream(self, file_path, start, length, rule):
        limit = rule.get("stall_after", rule.get("drop_after"))
        rate = rule.get("throttle_bps")
        sent = 0
        began = time.monotonic()
        with open(file_path, "rb") as f:
            f.seek(start)
            while sent < length:
                chunk_size = min(65536, length - sent)
                if rate:
                    chunk_size = min(chunk_size, max(1024, rate // 20))
                if limit is not None:
                    chunk_size = min(chunk_size, limit - sent)
                if chunk_size <= 0:
                    break
                data = f.read(chunk_size)
                if not data:
                    break
                try:
                    self.wfile.write(data)
                    self.wfile.flush()
                except OSError:
                    return
                sent += len(data)
                if rate:
                    ahead = sent / rate - (time.monotonic() - began)
                    if ahead > 0:
                        time.sleep(ahead)
        if limit is not None and sent >= limit and sent < length:
            if "stall_after" in rule:
                time.sleep(rule.get("stall_ms", 30000) / 1000.0)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def self_signed_context():
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(__import__("ipaddress").ip_address("127.0.0.1"))]), False)
            .sign(key, hashes.SHA256()))
    folder = tempfile.mkdtemp()
    cert_path, key_path = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--rules")
    parser.add_argument("--log")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--ca-dir", "--tls-dir", dest="tls_dir")
    parser.add_argument("--make-certs")
    args = parser.parse_args()
    if args.make_certs:
        print(json.dumps(test_ca.make(args.make_certs)), flush=True)
        return 0
    if not args.root:
        parser.error("--root is required")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.rules_path = args.rules
    server.log_path = args.log
    ready = {"port": server.server_address[1]}
    if args.tls_dir:
        paths = test_ca.make(args.tls_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(paths["cert"], paths["key"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
        ready["ca"] = paths["ca"]
    elif args.tls:
        server.socket = self_signed_context().wrap_socket(server.socket, server_side=True)
    print(json.dumps(ready), flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())

"""The crash-report endpoint of the services double (POST /crash/crashreport/v2).

It takes both senders of crash dumps: the log report (the metadata and one dump) and the crash
monitor (the metadata, the dump, and for game dumps the game's log and its crash context).

A request is a multipart/form-data body of two to four parts:
  1. "metadata", text/plain, no file name: Base64 of IV + AES-256-CBC (PKCS#7) of a compact
     UTF-8 JSON object holding at least the thirteen built-in string members; further members
     (upload parameters, crash context) must be strings too;
  2. then "files" parts, each with a file name and application/octet-stream; the first one is
     the dump (a file name ending in ".dmp"), not encrypted.
The User-Agent must be "Mozilla/5.0"; the X-App-Id header is recorded, not checked.

Recorded per request: {"metadata": {...}, "parts": [{"name", "file_name", "type", "size",
"sha256"}, ...], "file_name": the dump's file name, "size": the dump's bytes, "content": the
dump as text (only for dumps up to 1 MiB), "headers": {...}}; a malformed request as
{"error": "...", "size": N}, answered with status 400.

Besides the double's scripts for the whole path, one dump can be answered on its own: a script
for the path "/crash/crashreport/v2|<dump file name>" sets the status (and body) of the next
requests that carry that dump.
"""
import base64
import binascii
import hashlib
import json

PATH = "/crash/crashreport/v2"
BUILT_IN_MEMBERS = {"bundle_name", "cpuabi", "ip", "lang", "udid", "uid", "version", "platform",
                    "osVersion", "appName", "app_index", "sourceMac", "gpuInfoList"}
CONTENT_LIMIT = 1 << 20


def make_handler(double):
    """The endpoint's handler over the double's framing helpers, decryption and recorder."""
    bad_request = double.BadRequest

    def read_metadata(headers, data):
        if double.disposition(headers) != ("metadata", None):
            raise bad_request("first part is not metadata: %r" % (double.disposition(headers),))
        if headers.get("content-type") != "text/plain":
            raise bad_request("metadata content type %r" % headers.get("content-type"))
        try:
            plain = double.v4_decrypt(base64.b64decode(data, validate=True))
        except binascii.Error:
            raise bad_request("metadata is not Base64")
        metadata = json.loads(plain)
        if not isinstance(metadata, dict):
            raise bad_request("metadata is not a JSON object")
        if json.dumps(metadata, separators=(",", ":"), ensure_ascii=False).encode() != plain:
            raise bad_request("metadata JSON is not compact UTF-8")
        missing = BUILT_IN_MEMBERS - set(metadata)
        if missing:
            raise bad_request("metadata lacks %s" % sorted(missing))
        if not all(isinstance(value, str) for value in metadata.values()):
            raise bad_request("metadata member that is not a string")
        if not isinstance(json.loads(metadata["gpuInfoList"]), list):
            raise bad_request("gpuInfoList is not a JSON array text")
        return metadata

    def read_file_part(headers, data):
        name, file_name = double.disposition(headers)
        if name != "files" or not file_name:
            raise bad_request("file part %r %r" % (name, file_name))
        if headers.get("content-type") != "application/octet-stream":
            raise bad_request("file content type %r" % headers.get("content-type"))
        return {"name": name, "file_name": file_name, "type": headers["content-type"],
                "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}

    def handle(handler, body):
        headers = {name.lower(): value for name, value in handler.headers.items()}
        try:
            if headers.get("user-agent") != "Mozilla/5.0":
                raise bad_request("user agent %r" % headers.get("user-agent"))
            parts = double.parse_multipart(headers.get("content-type"), body)
            if not 2 <= len(parts) <= 4:
                raise bad_request("%d parts" % len(parts))
            metadata = read_metadata(*parts[0])
            files = [read_file_part(*part) for part in parts[1:]]
            if not files[0]["file_name"].endswith(".dmp"):
                raise bad_request("dump file name %r" % files[0]["file_name"])
        except (bad_request, ValueError) as error:
            double.record(PATH, {"error": str(error), "size": len(body)})
            return 400, {"code": 1, "msg": "bad request"}
        dump = parts[1][1]
        entry = {"metadata": metadata, "parts": files, "file_name": files[0]["file_name"],
                 "size": len(dump), "headers": headers}
        if len(dump) <= CONTENT_LIMIT:
            entry["content"] = dump.decode("utf-8", "replace")
        double.record(PATH, entry)
        script = double.next_script(PATH + "|" + files[0]["file_name"])
        if script:
            return script.get("status", 200), script.get("body", "").encode()
        return 200, {"code": 0}

    return handle

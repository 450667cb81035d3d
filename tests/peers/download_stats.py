"""The download-statistics service in the services double.

  POST /api/download-stats/upload[?query]

records {"query": [[name, value], ...] in the order sent, "headers": {lower-case name: value},
"body": the body as text, "json": the body parsed (null when it is not JSON)} and answers 200
with {"code": 0}. The core (services_double.py) applies the scripts for the path (status, body,
delay, drop, headers, port).
"""
import json
from urllib.parse import parse_qsl, urlsplit

PATH = "/api/download-stats/upload"


def register(handlers, record):
    """Adds the endpoint; record(path, entry) is the double's."""

    def handle_upload(handler, body):
        text = body.decode("utf-8", "replace")
        try:
            parsed = json.loads(text)
        except ValueError:
            parsed = None
        query = parse_qsl(urlsplit(handler.path).query, keep_blank_values=True)
        record(PATH, {"query": [[name, value] for name, value in query],
                      "headers": {name.lower(): value for name, value in handler.headers.items()},
                      "body": text, "json": parsed})
        return 200, {"code": 0}

    handlers[PATH] = handle_upload

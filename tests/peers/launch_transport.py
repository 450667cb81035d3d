"""The launch server's transport in the services double, before any request envelope.

  GET, HEAD, POST, PUT /t/<anything>[?query]

records {"method": ..., "path": "<path with its query>", "headers": {lower-case name: value},
"body": "<Base64 of the body>"} under the path without its query and answers 200 with "ok".
The core (services_double.py) adds the port the request arrived on and the client's source port
to the record and applies the scripts for the path (status, body, delay, drop, headers, port).
"""
import base64

PREFIX = "/t/"


def register(prefix_handlers, record):
    """Adds the test endpoint to the double's prefix handlers; record(path, entry) keeps a record."""

    def handle_test(handler, body):
        headers = {name.lower(): value for name, value in handler.headers.items()}
        record(handler.path.split("?")[0], {"method": handler.command, "path": handler.path,
                                            "headers": headers,
                                            "body": base64.b64encode(body).decode("ascii")})
        return 200, b"ok", "text/plain"

    prefix_handlers[PREFIX] = handle_test

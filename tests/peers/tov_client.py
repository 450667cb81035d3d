#!/usr/bin/env python3
"""The client side of the protected-request envelope, for tests that ask the services double
without the launcher. Its own crypto over tov_crypto.py.

  tov_client.py    one JSON request on stdin:
                   {"url": ..., "ca": <CA file>, "method": "POST" (default) or "GET",
                    "service": "launch-server" or "app", "publicKey": the service's key (Base64
                    SubjectPublicKeyInfo, from the double's ready line), "body": the plain text,
                    "signKey": the key text (default: the double's)}
                   prints {"status": N, "contentType": ..., "reply": the answer (JSON, or its
                   text), "signed": whether "Tov-Sign" verifies, "payload": the opened "ret"
                   or "data" (JSON, or its text), or "error": why it did not open}.
A GET, or a POST with "envelope": false, sends the body as it is, and only "status",
"contentType" and "reply" come back.
"""
import http.client
import json
import ssl
import sys
import time
import urllib.parse
import uuid

import tov_crypto
import tov_service


def sealed_request(request):
    """(headers, body, session key, timestamp, nonce, sign key) of a POST in the envelope."""
    service = request["service"]
    client = tov_crypto.ServiceKey()
    session_key = client.session_key(request["publicKey"])
    cipher = tov_crypto.seal(session_key, request.get("body", "").encode("utf-8"))
    timestamp = str(int(time.time() * 1000))
    nonce = str(uuid.uuid4())
    sign_key = request.get("signKey", tov_service.DEFAULT_SIGN_KEY).encode("ascii")
    headers = {"Content-Type": "application/json", "Tov-Client-Pub": client.public_b64(),
               "Tov-Sign": tov_crypto.sign(sign_key, service, timestamp, nonce, cipher),
               "Tov-Timestamp": timestamp, "Tov-Nonce": nonce, "Tov-Service": service,
               "tov-request-base64encoded": "true"}
    return headers, tov_crypto.b64encode(cipher).encode("ascii"), session_key, timestamp, nonce, sign_key


def parsed(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


def send(request, method, headers, body):
    url = urllib.parse.urlsplit(request["url"])
    context = ssl.create_default_context(cafile=request["ca"])
    connection = http.client.HTTPSConnection(url.hostname, url.port, context=context, timeout=60)
    target = url.path + ("?" + url.query if url.query else "")
    connection.request(method, target, body=body, headers=headers)
    response = connection.getresponse()
    data = response.read().decode("utf-8", "replace")
    reply_headers = {name.lower(): value for name, value in response.getheaders()}
    connection.close()
    return response.status, reply_headers, data


def opened(request, reply, reply_headers, session_key, timestamp, nonce, sign_key):
    """The members the reply's envelope adds: "signed" and "payload", or "error"."""
    if not isinstance(reply, dict):
        return {}
    envelope = reply.get("ret") or reply.get("data") or ""
    if not envelope:
        return {}
    signed = tov_crypto.verify(sign_key, request["service"], timestamp, nonce, envelope.encode("ascii"),
                               reply_headers.get("tov-sign", ""))
    try:
        plain = tov_crypto.open_envelope(session_key, tov_crypto.b64decode_strict(envelope))
    except tov_crypto.TovError as error:
        return {"signed": signed, "error": str(error)}
    return {"signed": signed, "payload": parsed(plain.decode("utf-8"))}


def ask(request):
    method = request.get("method", "POST")
    if method != "POST" or request.get("envelope") is False:
        body = request.get("body", "").encode("utf-8") if method == "POST" else None
        status, reply_headers, data = send(request, method, {"Content-Type": "application/json"}, body)
        return {"status": status, "contentType": reply_headers.get("content-type", ""), "reply": parsed(data)}
    headers, body, session_key, timestamp, nonce, sign_key = sealed_request(request)
    status, reply_headers, data = send(request, method, headers, body)
    reply = parsed(data)
    answer = {"status": status, "contentType": reply_headers.get("content-type", ""), "reply": reply}
    answer.update(opened(request, reply, reply_headers, session_key, timestamp, nonce, sign_key))
    return answer


def main():
    print(json.dumps(ask(json.load(sys.stdin)), ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The services' side of the "Tov" request scheme, written apart from the client's code.

The service holds a fixed P-256 key pair. A client sends its own ephemeral public key as the
key id (Base64 of a 91-byte SubjectPublicKeyInfo); both sides agree on the ECDH secret and take
SHA-256 of its 32 bytes as the session key. Bodies travel in envelopes: a 12-byte nonce, the
AES-256-GCM ciphertext and the 16-byte tag, without additional data. Requests and replies are
signed with HMAC-SHA256 over "service\\nfirst\\nsecond\\n" and the hex SHA-256 of the body.

Also the suite's AES-CBC with PKCS#7 padding (the shared key pair), which the services use for
the concealed key texts and the uploads.

Importable (the service doubles build on it) and runnable:
  tov_crypto.py            one JSON request on stdin ({"op": ...} or {"ops": [...]}), the
                           answer as JSON on stdout
  tov_crypto.py --serve    prints {"ready": true, "publicKey": ..., "privateKey": ...}, then
                           answers one JSON request per line until stdin closes
Binary values travel as Base64 in the JSON; texts as JSON strings (UTF-8).
"""

import base64
import binascii
import hashlib
import hmac
import json
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import padding, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

# SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING (66 bytes, 0 unused bits) }
SPKI_HEADER = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")
SPKI_SIZE = len(SPKI_HEADER) + 65
NONCE_SIZE = 12
TAG_SIZE = 16


class TovError(Exception):
    """A request the service refuses; the text says why."""


def b64decode_strict(text):
    """Standard alphabet, '=' padding, nothing else."""
    if isinstance(text, str):
        text = text.encode("ascii", errors="strict")
    try:
        return base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError) as error:
        raise TovError("not Base64: %s" % error) from None


def b64encode(data):
    return base64.b64encode(data).decode("ascii")


def client_point(key_id):
    """The client's public key from a key id; refuses anything but an uncompressed P-256 point."""
    spki = b64decode_strict(key_id)
    if len(spki) != SPKI_SIZE:
        raise TovError("key id is %d bytes, not %d" % (len(spki), SPKI_SIZE))
    if spki[: len(SPKI_HEADER)] != SPKI_HEADER:
        raise TovError("key id is not a P-256 SubjectPublicKeyInfo")
    point = spki[len(SPKI_HEADER):]
    if point[0] != 0x04:
        raise TovError("key id point is not uncompressed")
    try:
        return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    except ValueError:
        raise TovError("key id point is not on P-256") from None


def spki_b64(public_key):
    """Base64 of a public key's SubjectPublicKeyInfo (124 characters for P-256)."""
    der = public_key.public_bytes(serialization.Encoding.DER,
                                  serialization.PublicFormat.SubjectPublicKeyInfo)
    return b64encode(der)


class ServiceKey:
    """The service's fixed key pair."""

    def __init__(self, private_key=None):
        self.private_key = private_key or ec.generate_private_key(ec.SECP256R1())

    @classmethod
    def from_private_b64(cls, text):
        key = serialization.load_der_private_key(b64decode_strict(text), password=None)
        if not isinstance(key, ec.EllipticCurvePrivateKey) or key.curve.name != "secp256r1":
            raise TovError("not a P-256 private key")
        return cls(key)

    def private_b64(self):
        return b64encode(self.private_key.private_bytes(
            serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
            serialization.NoEncryption()))

    def public_b64(self):
        return spki_b64(self.private_key.public_key())

    def session_key(self, key_id):
        """SHA-256 of the X coordinate that ECDH with the client's key gives."""
        shared = self.private_key.exchange(ec.ECDH(), client_point(key_id))
        return hashlib.sha256(shared).digest()


def seal(session_key, plaintext, nonce=None):
    """An envelope: nonce, AES-256-GCM ciphertext and tag."""
    nonce = os.urandom(NONCE_SIZE) if nonce is None else nonce
    if len(nonce) != NONCE_SIZE:
        raise TovError("nonce must be %d bytes" % NONCE_SIZE)
    return nonce + AESGCM(session_key).encrypt(nonce, plaintext, None)


def open_envelope(session_key, envelope):
    if len(envelope) < NONCE_SIZE + TAG_SIZE:
        raise TovError("envelope is %d bytes, shorter than nonce and tag" % len(envelope))
    try:
        return AESGCM(session_key).decrypt(envelope[:NONCE_SIZE], envelope[NONCE_SIZE:], None)
    except InvalidTag:
        raise TovError("authentication tag does not match") from None


def _text_bytes(value):
    return value.encode("utf-8") if isinstance(value, str) else bytes(value)


def sign(sign_key, service, first, second, body):
    """64 lowercase hex digits of the request or reply signature."""
    if not sign_key:
        raise TovError("empty sign key")
    message = b"\n".join([_text_bytes(service), _text_bytes(first), _text_bytes(second),
                          hashlib.sha256(body or b"").hexdigest().encode("ascii")])
    return hmac.new(sign_key, message, hashlib.sha256).hexdigest()


def verify(sign_key, service, first, second, body, signature):
    """Hex letters in either case; anything but 64 hex digits fails."""
    if not isinstance(signature, str) or len(signature) != 64:
        return False
    try:
        given = bytes.fromhex(signature)
    except ValueError:
        return False
    expected = bytes.fromhex(sign(sign_key, service, first, second, body))
    return hmac.compare_digest(given, expected)


def _cbc(key):
    if len(key) not in (16, 24, 32):
        raise TovError("AES key must be 16, 24 or 32 bytes")
    return algorithms.AES(key)


def aes_cbc_encrypt(key, iv, data):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = Cipher(_cbc(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def aes_cbc_decrypt(key, iv, data):
    decryptor = Cipher(_cbc(key), modes.CBC(iv)).decryptor()
    try:
        padded = decryptor.update(data) + decryptor.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        raise TovError("AES-CBC ciphertext does not decrypt") from None


def split_key_pair(pair):
    """"<Base64 key>,<Base64 IV>" as two byte strings."""
    key_text, _, iv_text = pair.partition(",")
    return b64decode_strict(key_text), b64decode_strict(iv_text)


def conceal(text, pair):
    """A key text in the concealed form the clients accept: Base64 of AES-CBC under the pair."""
    key, iv = split_key_pair(pair)
    return b64encode(aes_cbc_encrypt(key, iv, text.encode("utf-8")))


# ---- command line ----

def _service_key(request, default):
    if "privateKey" in request:
        return ServiceKey.from_private_b64(request["privateKey"])
    if default is None:
        raise TovError("no privateKey given")
    return default


def _bytes_field(request, name):
    return b64decode_strict(request.get(name, ""))


def _op_new_key(request, default):
    key = ServiceKey()
    return {"privateKey": key.private_b64(), "publicKey": key.public_b64()}


def _op_open(request, default):
    key = _service_key(request, default)
    session_key = key.session_key(request["keyId"])
    plaintext = open_envelope(session_key, _bytes_field(request, "envelope"))
    return {"plaintext": b64encode(plaintext)}


def _op_seal(request, default):
    key = _service_key(request, default)
    session_key = key.session_key(request["keyId"])
    nonce = _bytes_field(request, "nonce") if "nonce" in request else None
    return {"envelope": b64encode(seal(session_key, _bytes_field(request, "plaintext"), nonce))}


def _sign_inputs(request):
    return (_bytes_field(request, "key"), request["service"], request["first"],
            request["second"], _bytes_field(request, "body"))


def _op_sign(request, default):
    return {"signature": sign(*_sign_inputs(request))}


def _op_verify(request, default):
    return {"valid": verify(*_sign_inputs(request), request["signature"])}


def _op_conceal(request, default):
    return {"concealed": conceal(request["text"], request["keyPair"])}


def _op_aes_encrypt(request, default):
    cipher = aes_cbc_encrypt(_bytes_field(request, "key"), _bytes_field(request, "iv"),
                             _bytes_field(request, "data"))
    return {"cipher": b64encode(cipher)}


def _op_aes_decrypt(request, default):
    plain = aes_cbc_decrypt(_bytes_field(request, "key"), _bytes_field(request, "iv"),
                            _bytes_field(request, "cipher"))
    return {"data": b64encode(plain)}


OPERATIONS = {
    "newKey": _op_new_key,
    "open": _op_open,
    "seal": _op_seal,
    "sign": _op_sign,
    "verify": _op_verify,
    "conceal": _op_conceal,
    "aesCbcEncrypt": _op_aes_encrypt,
    "aesCbcDecrypt": _op_aes_decrypt,
}


def handle(request, default=None):
    """One request object; refusals come back as {"error": text}, never as an exception."""
    if "ops" in request:
        return {"results": [handle(item, default) for item in request["ops"]]}
    operation = OPERATIONS.get(request.get("op"))
    if operation is None:
        return {"error": "unknown op %r" % request.get("op")}
    try:
        return operation(request, default)
    except (TovError, KeyError, TypeError, ValueError, UnicodeError) as error:
        return {"error": "%s: %s" % (type(error).__name__, error)}


def _print(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def serve(private_b64=None):
    key = ServiceKey.from_private_b64(private_b64) if private_b64 else ServiceKey()
    _print({"ready": True, "publicKey": key.public_b64(), "privateKey": key.private_b64()})
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            request = json.loads(line)
        except ValueError as error:
            _print({"error": "bad JSON: %s" % error})
            continue
        _print(handle(request, key) if isinstance(request, dict) else {"error": "not an object"})


def main(argv):
    if argv[1:2] == ["--serve"]:
        serve(argv[2] if len(argv) > 2 else None)
        return 0
    request = json.load(sys.stdin)
    _print(handle(request) if isinstance(request, dict) else {"error": "not an object"})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

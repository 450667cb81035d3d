#!/usr/bin/env python3
"""A test CA and a server certificate for 127.0.0.1 and "localhost", shared by the test peers.

  test_ca.py DIR

writes DIR/ca.pem (the CA), DIR/cert.pem (the server certificate it signed) and DIR/key.pem (the
server's key), or takes the three as they are when DIR holds them still valid, and prints their
paths as one JSON line: {"ca": ..., "cert": ..., "key": ...}. Peers given one folder (the
services double, the content host, nginx through the road harness) so trust one CA together.
"""
import datetime
import fcntl
import ipaddress
import json
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

NAMES = ("ca", "cert", "key")
VALID_DAYS = 30
# A folder kept between runs (a road data root) gets new files before the old ones run out.
RENEW_WITHIN = datetime.timedelta(days=1)
HOSTS = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]


def paths_in(folder):
    return {name: os.path.join(folder, name + ".pem") for name in NAMES}


def make(folder):
    """The three files' paths in folder, made there unless they are present and still valid.
    Peers starting side by side on one folder take turns, so they all end up with one CA."""
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    paths = paths_in(folder)
    with open(os.path.join(folder, "ca.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not usable(paths):
            write(paths)
    return paths


def usable(paths):
    """True when the files exist, the certificate came from this CA and both outlive a day."""
    try:
        with open(paths["ca"], "rb") as f:
            ca = x509.load_pem_x509_certificate(f.read())
        with open(paths["cert"], "rb") as f:
            cert = x509.load_pem_x509_certificate(f.read())
        with open(paths["key"], "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
    except (OSError, ValueError):
        return False
    ends = min(not_after(ca), not_after(cert))
    return (cert.issuer == ca.subject and cert.public_key().public_numbers() == key.public_key().public_numbers()
            and ends - now() > RENEW_WITHIN)


def not_after(cert):
    if hasattr(cert, "not_valid_after_utc"):
        return cert.not_valid_after_utc
    return cert.not_valid_after.replace(tzinfo=datetime.timezone.utc)


def now():
    return datetime.datetime.now(datetime.timezone.utc)


def write(paths):
    start = now() - datetime.timedelta(days=1)
    end = now() + datetime.timedelta(days=VALID_DAYS)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Veldmark test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end)
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                       crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName(HOSTS), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    # The key first and the CA last: a reader that finds the CA finds the rest of the set.
    save(paths["key"], key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                         serialization.NoEncryption()), 0o600)
    save(paths["cert"], cert.public_bytes(serialization.Encoding.PEM), 0o644)
    save(paths["ca"], ca.public_bytes(serialization.Encoding.PEM), 0o644)


def save(path, data, mode):
    part = path + ".part"
    with open(os.open(part, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "wb") as f:
        f.write(data)
    os.replace(part, path)


def main(argv):
    if len(argv) != 1:
        print("usage: test_ca.py DIR", file=sys.stderr)
        return 2
    print(json.dumps(make(argv[0])), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

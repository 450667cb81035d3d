#!/usr/bin/env python3
"""Checks of the services double's crypto against answers made outside it (the openssl command
line, the published AES-GCM test cases), so that the double is not wrong in the same way as
the client it checks."""

import base64
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import tov_crypto as tov  # noqa: E402

SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
AES_FIXTURE = os.path.join(SOURCE_ROOT, "base", "dctool", "tests", "data", "aes_cbc_openssl.txt")

# Made with: openssl genpkey (two P-256 keys), openssl pkeyutl -derive, sha256sum.
SERVICE_PRIVATE = ("MHcCAQEEIIFTpUZCuqzZcvUMx3nCvyfJcv1gPDqvokq8xa2HXPVBoAoGCCqGSM49AwEHoUQDQgAEMykPhpT0"
                   "Stdi9l3tdskRq86TP33LKW2Iw61h0YPL4xmXcf1XEbrGDfhw49dgcaBPzbgbcen/kholbHFO63OVxw==")
CLIENT_KEY_ID = ("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEOKIkkr/T68OvIWAFhSe9akk040gwJRH/deUn/4Mn5bkiP39r"
                 "lxYHlM1kIoTaSJkjCXaSAFKZjo+hKVpej+p/LA==")
SESSION_KEY = "dea06620d16d753fbf7fcd05d0ae8c729150823279f9720896c916148d2e510c"


class DoubleCrypto(unittest.TestCase):
    def test_session_key_matches_openssl_derive(self):
        key = tov.ServiceKey.from_private_b64(SERVICE_PRIVATE)
        self.assertEqual(key.session_key(CLIENT_KEY_ID).hex(), SESSION_KEY)

    def test_gcm_published_cases(self):
        # AES-256-GCM test cases 13 and 14: zero key, zero IV.
        zero_key = bytes(32)
        self.assertEqual(tov.seal(zero_key, b"", bytes(12)).hex(),
                         "00" * 12 + "530f8afbc74536b9a963b4f1c4cb738b")
        self.assertEqual(tov.seal(zero_key, bytes(16), bytes(12))[12:].hex(),
                         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")

    def test_signature_matches_openssl_hmac(self):
        # printf 's\n1\n2\n<sha256 of "">' | openssl dgst -sha256 -hmac key
        self.assertEqual(tov.sign(b"key", "s", "1", "2", b""),
                         "76b1d213f93b21154bd3233e1c2dc484efba6e1f9fd654b4d5667c95316d6645")
        signature = tov.sign(b"key", "s", "1", "2", b"")
        self.assertTrue(tov.verify(b"key", "s", "1", "2", b"", signature.upper()))
        self.assertFalse(tov.verify(b"key", "s", "1", "2", b"", signature[:63]))
        self.assertFalse(tov.verify(b"key", "s", "1", "2", b"x", signature))

    def test_aes_cbc_matches_openssl_enc(self):
        rows = 0
        with open(AES_FIXTURE, encoding="ascii") as fixture:
            for line in fixture:
                if not line.strip() or line.startswith("#"):
                    continue
                bits, key, iv, plain, cipher = line.split()
                plain = b"" if plain == "-" else bytes.fromhex(plain)
                key, iv = base64.b64decode(key), base64.b64decode(iv)
                self.assertEqual(len(key) * 8, int(bits))
                self.assertEqual(base64.b64encode(tov.aes_cbc_encrypt(key, iv, plain)).decode(), cipher)
                self.assertEqual(tov.aes_cbc_decrypt(key, iv, base64.b64decode(cipher)), plain)
                rows += 1
        self.assertEqual(rows, 12)

    def test_key_id_refusals(self):
        good = base64.b64decode(CLIENT_KEY_ID)
        compressed = bytearray(good)
        compressed[26] = 0x02
        off_curve = bytearray(good)
        off_curve[-1] ^= 0x01
        for bad in (base64.b64encode(bytes(compressed)), base64.b64encode(bytes(off_curve)),
                    base64.b64encode(good[:90]), b"MFkw*", b""):
            with self.assertRaises(tov.TovError):
                tov.client_point(bad)

    def test_envelope_refusals(self):
        key = bytes(range(32))
        envelope = tov.seal(key, b"payload")
        self.assertEqual(tov.open_envelope(key, envelope), b"payload")
        with self.assertRaises(tov.TovError):
            tov.open_envelope(key, envelope[:27])
        tampered = bytearray(envelope)
        tampered[5] ^= 0x01
        with self.assertRaises(tov.TovError):
            tov.open_envelope(key, bytes(tampered))

    def test_command_line_round_trip(self):
        service = tov.ServiceKey.from_private_b64(SERVICE_PRIVATE)
        session_key = service.session_key(CLIENT_KEY_ID)
        request = {"ops": [
            {"op": "open", "privateKey": SERVICE_PRIVATE, "keyId": CLIENT_KEY_ID,
             "envelope": tov.b64encode(tov.seal(session_key, b"hello"))},
            {"op": "open", "privateKey": SERVICE_PRIVATE, "keyId": CLIENT_KEY_ID, "envelope": "@@"},
            {"op": "nothing"},
        ]}
        run = subprocess.run([sys.executable, os.path.join(HERE, "tov_crypto.py")],
                             input=json.dumps(request).encode(), capture_output=True, check=True,
                             timeout=60)
        results = json.loads(run.stdout)["results"]
        self.assertEqual(base64.b64decode(results[0]["plaintext"]), b"hello")
        self.assertIn("error", results[1])
        self.assertIn("error", results[2])


if __name__ == "__main__":
    unittest.main()

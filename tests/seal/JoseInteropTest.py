"""Seals against an independent JOSE implementation (jwcrypto).

The built tool makes keys, seals and enciphered seals that jwcrypto must
verify and open; jwcrypto makes keys, seals and enciphered seals that the
tool must verify and open; and every verification outcome is reached with
jwcrypto on the other side: seals it signed (or changed, or signed wrongly)
given to the tool's verifier.

    JoseInteropTest.py SCRIVEL

Exits with 77 (skipped) when jwcrypto is not installed.
"""

import base64
import hashlib
import json
import os
import pathlib
import stat
import subprocess
import sys
import tempfile
import unittest

try:
    from jwcrypto import jwe, jwk, jws
except ModuleNotFoundError:
    print("skipped: jwcrypto is not installed (Debian: python3-jwcrypto)", file=sys.stderr)
    sys.exit(77)

SCRIVEL = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "scrivel"
SEAL_TYPE = "scrivel-seal+jws"
SIGNATURE_JSON = json.dumps({"strokes": [
    [[100, 200, 10, 300], [110, 210, 20, 400], [130, 230, 30, 500]],
    [[500, 600, 40, 200], [520, 610, 50, 250], [540, 640, 60, 0]],
]})


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Scratch:
    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="scrivel-seal-")
        self.dir = pathlib.Path(self.tmp.name)

    def path(self, name):
        return self.dir / name

    def write(self, name, data, mode=None):
        p = self.path(name)
        p.write_bytes(data if isinstance(data, bytes) else data.encode())
        if mode is not None:
            os.chmod(p, mode)
        return p

    def run(self, *args, stdin=b""):
        r = subprocess.run([SCRIVEL, *map(str, args)], cwd=self.dir, input=stdin,
                           capture_output=True, timeout=120)
        return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


class Fixture:
    """Keys of both sides, a document and a signature string."""

    def __init__(self):
        self.s = Scratch()
        s = self.s
        self.doc = s.write("contract.pdf", os.urandom(5000))
        self.other_doc = s.write("other.pdf", os.urandom(5000))
        code, _, err = s.run("keygen", "--sign", "station.jwk")
        assert code == 0, err
        code, _, err = s.run("keygen", "--encrypt", "notary.jwk")
        assert code == 0, err
        code, hexout, err = s.run("encode", "--save-info", "--save-pressure", "--save-time",
                                  stdin=SIGNATURE_JSON.encode())
        assert code == 0, err
        self.sig_hex = hexout.encode()
        # jwcrypto's own keys, written as JWK files the tool reads.
        self.jw_station = jwk.JWK.generate(kty="OKP", crv="Ed25519")
        self.jw_station_kid = self.jw_station.thumbprint()
        s.write("jw-station.pub.jwk", self.jw_station.export_public())
        self.jw_notary = jwk.JWK.generate(kty="OKP", crv="X25519")
        self.jw_notary_kid = self.jw_notary.thumbprint()
        s.write("jw-notary.pub.jwk", self.jw_notary.export_public())
        self.jw_notary2 = jwk.JWK.generate(kty="OKP", crv="X25519")
        s.write("jw-notary2.pub.jwk", self.jw_notary2.export_public())
        self.our_station = jwk.JWK.from_json(self.s.path("station.jwk").read_text())
        self.our_station_pub = jwk.JWK.from_json(self.s.path("station.jwk.pub.jwk").read_text())
        self.our_notary_pub = jwk.JWK.from_json(self.s.path("notary.jwk.pub.jwk").read_text())

    def seal(self, *extra):
        code, out, err = self.s.run("seal", "--document", self.doc, "--sign-key", "station.jwk",
                                    "--station", "Desk 3", "--reason", "contract", *extra,
                                    stdin=self.sig_hex)
        assert code == 0, err
        assert out.endswith("\n") and out.count("\n") == 1, "a seal is one line"
        return out.strip()

    def verify(self, token, public="jw-station.pub.jwk", document=None):
        self.s.write("token", token)
        return self.s.run("verify", "--document", document or self.doc, "--public-key", public,
                          "token")

    def payload(self, **changes):
        """A payload as ours are, with the records of a seal of ours."""
        ours = json.loads(unb64(self.seal().split(".")[1]))
        ours.update(changes)
        return ours

    def raw_seal(self, header, payload):
        """Signed with jwcrypto's key, over a header jwcrypto would not sign."""
        signing_input = f"{b64(json.dumps(header).encode())}.{b64(json.dumps(payload).encode())}"
        signature = self.jw_station.get_op_key("sign").sign(signing_input.encode())
        return f"{signing_input}.{b64(signature)}"

    def jw_seal(self, payload, key=None, header=None):
        key = key or self.jw_station
        h = {"alg": "EdDSA", "typ": SEAL_TYPE, "kid": key.thumbprint()}
        if header is not None:
            h = header
        token = jws.JWS(json.dumps(payload).encode())
        token.add_signature(key, alg=h.get("alg"), protected=json.dumps(h))
        return token.serialize(compact=True)


F = None


def setUpModule():
    global F
    F = Fixture()


class OurSealsInJwcrypto(unittest.TestCase):
    def test_keys_are_jwks_whose_kid_is_the_thumbprint(self):
        for name, crv in (("station.jwk", "Ed25519"), ("notary.jwk", "X25519")):
            private = F.s.path(name)
            self.assertEqual(stat.S_IMODE(private.stat().st_mode), 0o600)
            key = jwk.JWK.from_json(private.read_text())
            public = json.loads(F.s.path(name + ".pub.jwk").read_text())
            self.assertNotIn("d", public)
            self.assertEqual(key.get("crv"), crv)
            self.assertTrue(key.has_private)
            self.assertEqual(public["kid"], key.thumbprint())

    def test_jwcrypto_verifies_a_plain_seal_and_its_payload_binds_the_document(self):
        token = jws.JWS()
        token.deserialize(F.seal())
        token.verify(F.our_station_pub)
        header = token.jose_header
        self.assertEqual((header["alg"], header["typ"], header["kid"]),
                         ("EdDSA", SEAL_TYPE, F.our_station_pub.thumbprint()))
        p = json.loads(token.payload)
        self.assertEqual(p["v"], 1)
        body = F.doc.read_bytes()
        self.assertEqual(p["document"], {"sha256": hashlib.sha256(body).hexdigest(),
                                         "name": "contract.pdf", "size": len(body)})
        self.assertRegex(p["signedAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual((p["station"], p["reason"]), ("Desk 3", "contract"))
        for member in ("record", "iso"):
            raw = unb64(p[member])
            self.assertEqual(b64(raw), p[member], "base64url without padding")
            self.assertEqual(hashlib.sha256(raw).hexdigest(), p["sha256"][member])
        # The record is the text form (its point lines readable) and the ISO
        # record starts with its format identifier.
        self.assertIn(b"100 200", unb64(p["record"]))
        self.assertEqual(unb64(p["iso"])[:4], b"SDI\0")

    def test_jwcrypto_opens_seals_enciphered_for_its_keys(self):
        cases = {
            "one recipient (compact)": ["--recipient", "jw-notary.pub.jwk"],
            "two recipients (JSON)": ["--recipient", "jw-notary.pub.jwk",
                                      "--recipient", "jw-notary2.pub.jwk"],
        }
        for name, extra in cases.items():
            with self.subTest(name):
                sealed = F.seal(*extra)
                keys = [F.jw_notary] if len(extra) == 2 else [F.jw_notary, F.jw_notary2]
                for key in keys:
                    box = jwe.JWE()
                    box.deserialize(sealed, key=key)
                    if len(keys) == 1:
                        header = box.jose_header
                        self.assertEqual((header["alg"], header["enc"], header["cty"]),
                                         ("ECDH-ES+A256KW", "A256GCM", SEAL_TYPE))
                        self.assertEqual(header["kid"], key.thumbprint())
                    inner = jws.JWS()
                    inner.deserialize(box.payload.decode())
                    inner.verify(F.our_station_pub)
                if len(extra) == 2:
                    self.assertEqual(sealed.count("."), 4)
                else:
                    recipients = json.loads(sealed)["recipients"]
                    self.assertEqual([r["header"]["kid"] for r in recipients],
                                     [k.thumbprint() for k in keys])


class JwcryptoSealsInOurs(unittest.TestCase):
    def test_a_jwcrypto_seal_verifies_and_its_facts_are_printed(self):
        code, out, err = F.verify(F.jw_seal(F.payload(signer="A. Person")))
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "valid")
        self.assertIn("signer: \"A. Person\"", out)
        self.assertIn("strokes: 2", out)
        self.assertIn("points: 6", out)
        self.assertIn(hashlib.sha256(F.doc.read_bytes()).hexdigest(), out)

    def test_jwcrypto_enciphered_seals_open_with_our_key(self):
        inner = F.jw_seal(F.payload())
        compact = jwe.JWE(inner.encode(), protected=json.dumps({
            "alg": "ECDH-ES+A256KW", "enc": "A256GCM", "cty": SEAL_TYPE,
            "kid": F.our_notary_pub.thumbprint()}))
        compact.add_recipient(F.our_notary_pub)
        general = jwe.JWE(inner.encode(), protected=json.dumps({"enc": "A256GCM", "cty": SEAL_TYPE}))
        general.add_recipient(F.jw_notary, header=json.dumps(
            {"alg": "ECDH-ES+A256KW", "kid": F.jw_notary_kid}))
        general.add_recipient(F.our_notary_pub, header=json.dumps(
            {"alg": "ECDH-ES+A256KW", "kid": F.our_notary_pub.thumbprint()}))
        for name, token in (("compact", compact.serialize(compact=True)),
                            ("JSON, ours second", general.serialize())):
            with self.subTest(name):
                F.s.write("sealed", token)
                code, out, err = F.s.run("unseal", "--key", "notary.jwk", "sealed")
                self.assertEqual(code, 0, err)
                self.assertEqual(out.strip(), inner)
                code, out, err = F.s.run("verify", "--document", F.doc, "--public-key",
                                         "jw-station.pub.jwk", "--key", "notary.jwk", "sealed")
                self.assertEqual((code, out.splitlines()[0]), (0, "valid"), err)

    def test_enciphered_seals_that_do_not_open(self):
        inner = F.jw_seal(F.payload())
        other = jwe.JWE(inner.encode(), protected=json.dumps({
            "alg": "ECDH-ES+A256KW", "enc": "A256GCM", "kid": F.jw_notary_kid}))
        other.add_recipient(F.jw_notary)
        mine = jwe.JWE(inner.encode(), protected=json.dumps({
            "alg": "ECDH-ES+A256KW", "enc": "A256GCM", "kid": F.our_notary_pub.thumbprint()}))
        mine.add_recipient(F.our_notary_pub)
        parts = mine.serialize(compact=True).split(".")
        cipher = bytearray(unb64(parts[3]))
        cipher[len(cipher) // 2] ^= 1
        changed = ".".join(parts[:3] + [b64(bytes(cipher))] + parts[4:])
        cases = {
            "for another recipient": (other.serialize(compact=True), "unknown-key"),
            "its ciphertext changed": (changed, "undecipherable"),
            "cut short": (".".join(parts[:4]), "malformed"),
            "a JWS, not enciphered": (inner, "malformed"),
        }
        for name, (token, fault) in cases.items():
            with self.subTest(name):
                F.s.write("sealed", token)
                code, out, err = F.s.run("unseal", "--key", "notary.jwk", "sealed")
                self.assertEqual(code, 1)
                self.assertEqual(out, "")
                self.assertIn(f"unseal: {fault}:", err)


class EveryOutcome(unittest.TestCase):
    """Each outcome of the verifier, for seals jwcrypto made or changed."""

    def test_outcomes(self):
        good = F.jw_seal(F.payload())
        h, p, s = good.split(".")
        changed_payload = b64(json.dumps(F.payload(station="Somewhere else")).encode())
        impostor = jwk.JWK.generate(kty="OKP", crv="Ed25519")
        hmac_key = jwk.JWK.generate(kty="oct", size=256)
        payload = F.payload()
        cases = {
            "valid": (good, {}, "valid"),
            "payload changed": (f"{h}.{changed_payload}.{s}", {}, "signature-invalid"),
            "signature changed": (f"{h}.{p}.{s[:-2]}{'A' if s[-2] != 'A' else 'Q'}{s[-1]}", {},
                                  "signature-invalid"),
            "signed by another key under the station's kid": (
                F.jw_seal(payload, key=impostor, header={
                    "alg": "EdDSA", "typ": SEAL_TYPE, "kid": F.jw_station_kid}), {},
                "signature-invalid"),
            "another document": (good, {"document": F.other_doc}, "wrong-document"),
            "the document's size differs": (
                F.jw_seal(F.payload(document=dict(payload["document"],
                                                  size=payload["document"]["size"] - 1))),
                {"document": F.doc}, "wrong-document"),
            "keys swapped (our station's public key)": (
                good, {"public": "station.jwk.pub.jwk"}, "unknown-key"),
            "a v of 2": (F.jw_seal(F.payload(v=2)), {}, "malformed"),
            "truncated to two parts": (f"{h}.{p}", {}, "malformed"),
            "truncated signature": (f"{h}.{p}.{s[:40]}", {}, "malformed"),
            "padding on a part": (f"{h}.{p}.{s}==", {}, "malformed"),
            "non-canonical last letter": (f"{h}.{p}.{s[:-1]}{chr(ord(s[-1]) + 1)}", {},
                                          "malformed"),
            "four dots": (f"{h}.{p}.{s}..", {}, "malformed"),
            "empty": ("", {}, "malformed"),
            "header not JSON": (f"{b64(b'not json')}.{p}.{s}", {}, "malformed"),
            "signed with HS256": (F.jw_seal(payload, key=hmac_key, header={
                "alg": "HS256", "typ": SEAL_TYPE, "kid": F.jw_station_kid}), {}, "malformed"),
            "critical extension": (F.raw_seal({
                "alg": "EdDSA", "typ": SEAL_TYPE, "kid": F.jw_station_kid, "crit": ["exp"],
                "exp": 1}, payload), {}, "malformed"),
            "a member twice in the header": (F.raw_seal({
                "alg": "EdDSA", "typ": SEAL_TYPE, "kid": F.jw_station_kid}, payload).replace(
                    b64(json.dumps({"alg": "EdDSA", "typ": SEAL_TYPE,
                                    "kid": F.jw_station_kid}).encode()),
                    b64(('{"alg": "EdDSA", "alg": "EdDSA", "typ": "%s", "kid": "%s"}'
                         % (SEAL_TYPE, F.jw_station_kid)).encode())), {}, "malformed"),
            "payload not an object": (F.jw_seal([1, 2, 3]), {}, "malformed"),
            "record changed under its hash": (F.jw_seal(F.payload(
                record=b64(unb64(payload["record"]) + b" "))), {}, "malformed"),
            "no document member": (F.jw_seal({k: v for k, v in payload.items()
                                              if k != "document"}), {}, "malformed"),
        }
        for name, (token, where, outcome) in cases.items():
            with self.subTest(name):
                code, out, err = F.verify(token, **where)
                self.assertEqual(out.splitlines()[:1], [outcome], err)
                self.assertEqual(code, 0 if outcome == "valid" else 1)
                if outcome != "valid":
                    self.assertIn(f"verify: {outcome}:", err)

    def test_unknown_members_are_ignored(self):
        code, out, err = F.verify(F.jw_seal(F.payload(future={"x": 1}, pad={
            "transport": "serial", "device": "/dev/ttyS0", "resolution": 1000, "more": True})))
        self.assertEqual((code, out.splitlines()[0]), (0, "valid"), err)


class ToolReadsSeals(unittest.TestCase):
    """The verbs around a seal: files, standard input, JSON, drawing."""

    def test_out_file_standard_input_json_info_and_render(self):
        s = F.s
        code, out, err = s.run("seal", "--document", F.doc, "--sign-key", "station.jwk",
                               "--recipient", "notary.jwk.pub.jwk", "--out", "c.seal",
                               stdin=F.sig_hex)
        self.assertEqual((code, out), (0, ""), err)
        sealed = s.path("c.seal").read_text()
        self.assertEqual(sealed.count("\n"), 1)
        code, out, err = s.run("unseal", "--key", "notary.jwk", "-", stdin=sealed.encode())
        self.assertEqual(code, 0, err)
        code, out, err = s.run("verify", "--document", F.doc, "--public-key",
                               "station.jwk.pub.jwk", "--json", "-", stdin=out.encode())
        self.assertEqual(code, 0, err)
        j = json.loads(out)
        self.assertEqual((j["outcome"], j["facts"]["points"], j["facts"]["strokes"]),
                         ("valid", 6, 2))
        code, out, err = s.run("info", "--seal", "c.seal", "--seal-key", "notary.jwk", "--json")
        self.assertEqual(code, 0, err)
        info = json.loads(out)
        self.assertEqual((info["verified"], info["points"], info["bounds"]["x"]), (False, 6, 100))
        code, out, err = s.run("info", "--seal", "c.seal")
        self.assertEqual(code, 2)
        self.assertIn("--seal-key", err)
        code, out, err = s.run("render", "--seal", "c.seal", "--seal-key", "notary.jwk",
                               "--svg", "c.svg")
        self.assertEqual(code, 0, err)
        self.assertEqual(s.path("c.svg").read_text().count("<path"), 2)

    def test_output_that_cannot_be_written_fails(self):
        code, _, err = F.s.run("seal", "--document", F.doc, "--sign-key", "station.jwk",
                               "--out", "/dev/full", stdin=F.sig_hex)
        self.assertEqual(code, 1)
        self.assertIn("/dev/full", err)
        code, _, err = F.s.run("keygen", "--sign", "/dev/full")
        self.assertEqual(code, 1)
        self.assertIn("private key file", err)


class PrivateKeys(unittest.TestCase):
    def test_key_files_others_may_read_are_refused(self):
        private = F.s.path("station.jwk").read_text()
        for mode in (0o640, 0o604):
            with self.subTest(oct(mode)):
                F.s.write("loose.jwk", private, mode)
                code, out, err = F.s.run("seal", "--document", F.doc, "--sign-key", "loose.jwk",
                                         stdin=F.sig_hex)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("group or others", err)

    def test_no_key_byte_reaches_the_output(self):
        station = json.loads(F.s.path("station.jwk").read_text())
        notary = json.loads(F.s.path("notary.jwk").read_text())
        wrong = F.s.write("wrong-use.jwk", F.s.path("notary.jwk").read_text(), 0o600)
        runs = [
            F.s.run("keygen", "--sign", "again.jwk"),
            F.s.run("seal", "--document", F.doc, "--sign-key", "station.jwk",
                    "--recipient", "notary.jwk.pub.jwk", stdin=F.sig_hex),
            F.s.run("seal", "--document", F.doc, "--sign-key", wrong, stdin=F.sig_hex),
            F.s.run("unseal", "--key", "station.jwk", "token"),
        ]
        again = json.loads(F.s.path("again.jwk").read_text())
        for code, out, err in runs:
            for secret in (station["d"], notary["d"], again["d"]):
                self.assertNotIn(secret, out + err)
        self.assertEqual(runs[2][0], 2)
        self.assertIn("curve Ed25519", runs[2][2])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

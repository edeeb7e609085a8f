"""python3 device.py FOLDER: opens every golden vector of FOLDER as a device would, or refuses it.

It follows docs/formats.md and docs/vectors.md only. It shares nothing with the tool or with the program that makes the
vectors, so a misleading sentence on those pages leads to a fault here. An opener takes the bytes of the files and the
facts that a device knows (key, nonce, binding). It returns the content of the files or raises Refused. It makes three
passes: structure, which needs no key, then tags, then content. It returns nothing unless all three succeed.
"""
import hashlib
import hmac
import json
import pathlib
import struct
import sys

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa, utils
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


class Refused(Exception):
    """A file breaks a rule. `failure` is the check that finds it: structure, tag, signature, digest or content."""

    def __init__(self, failure, rule):
        super().__init__(f"{failure}: {rule}")
        self.failure, self.rule = failure, rule


def need(condition, rule, failure="structure"):
    if not condition:
        raise Refused(failure, rule)


def u16(data, offset):
    return int.from_bytes(data[offset:offset + 2], "little")


def u32(data, offset):
    return int.from_bytes(data[offset:offset + 4], "little")


def sha256(data):
    return hashlib.sha256(data).digest()


def hex32(number):
    return f"0x{number:08X}"


def gcm_open(key, iv, tag, ciphertext, additional, rule):
    """The only way to a plaintext. The library compares the tag in constant time and returns nothing if it differs."""
    need(len(key) == 16, "the key has 16 bytes", "content")
    try:
        return AESGCM(key).decrypt(iv, ciphertext + tag, additional)
    except InvalidTag:
        raise Refused("tag", rule) from None


def area_iv(base, kind, version, number):
    """The base IV, its last four bytes combined by XOR with kind, low byte of the version and number, big-endian."""
    word = kind << 24 | (version & 0xFF) << 16 | number
    return base[:8] + (int.from_bytes(base[8:], "big") ^ word).to_bytes(4, "big")


def check_base_iv(base, facts):
    need(facts.get("nonce"), "the nonce isn't empty", "content")
    expected = sha256(facts["nonce"])[:12]
    need(hmac.compare_digest(base, expected), "the base IV is the start of SHA-256(nonce)", "content")


# Install image and provisioning image

HEADER = 28
PROMISED = "the file holds all bytes that its headers promise"
ORDER = "areas stand in the order of the table"
RANK = {letter: rank for rank, letter in enumerate("S O K R M F E e H C".split())}
PVS_RANK = {"S": 0, "F": 1, "B": 2}
NO_ADDRESS = "SKRHC"


def split_areas(image, magic, letters, protocols):
    """Splits the image into areas by their headers. Sizes are compared with the remaining bytes, so no sum can wrap."""
    need(len(image) >= HEADER, PROMISED)
    need(image[:8] == magic, "bytes 0 to 7 are " + magic.decode())
    protocol, count = struct.unpack_from("<HH", image, 8)
    need(protocol in protocols, "the protocol version is " + " or ".join(map(str, protocols)))
    need(image[24:28] == bytes(4), "bytes 24 to 27 are zero")
    second = magic == b"PVSMAGIC" or protocol == 2
    size, offset, areas = 46 if second else 30, HEADER, []
    for number in range(1, count + 1):
        left = len(image) - offset
        need(left >= size, PROMISED)
        letter, version, index, length, address, stated_count = struct.unpack_from("<cBHIIH", image, offset)
        letter = letter.decode("latin-1")
        need(letter in letters, "the letter is one of the table")
        need(not areas or version == areas[0]["version"], "every area has the same image version")
        need(index == number, "areas are numbered 1, 2, 3 in file order")
        need(stated_count == count, "every header gives the number of areas that there are")
        need(length <= left - size, PROMISED)
        block, stored = image[offset + 30:offset + size], length - 16 if letter in "Ee" else length
        need(letter not in "MFEe" or address + stored <= 1 << 32, "an area ends inside the address space")
        need(letter in "Ee" or not any(block), "the second block is zero but in external areas")
        start = offset + size
        areas.append({"letter": letter, "version": version, "index": index, "address": address, "offset": offset,
                      "aad": image[:HEADER] + image[offset:offset + 14] + block, "block": block,
                      "tag": image[offset + 14:offset + 30], "sealed": image[start:start + length], "length": length})
        if letter in NO_ADDRESS:
            need(address == 0, f"an {letter} area has address 0")
        offset = start + length
    return areas, image[offset:]


def check_order(areas, rank):
    """Ranks never decrease. An m has the rank of the module after it; P may be between any two areas."""
    last = 0
    for area in areas:
        letter = area["letter"]
        if letter == "P":
            continue
        if letter == "m":
            letter = area["module"]["letter"]
        need(rank[letter] >= last, ORDER)
        last = rank[letter]


def need_apart(spans, rule):
    spans = sorted(spans)
    need(all(before[1] <= after[0] for before, after in zip(spans, spans[1:])), rule)


def check_firmware(areas, letter, key_bytes=0):
    spans = [(a["address"], a["address"] + a["length"] - key_bytes) for a in areas if a["letter"] == letter]
    need(all(end > start for start, end in spans), f"an {letter} area has bytes")
    need_apart(spans, "firmware areas don't overlap")
    return spans


def find_modules(areas):
    """Each m belongs to the next M or e after it, across other m and P, and has the same address."""
    module = None
    for area in reversed(areas):
        if area["letter"] == "m":
            need(module, "an m area stands directly before its module")
            need(area["address"] == module["address"], "an m area has the address of the module behind it")
            area["module"] = module
        elif area["letter"] != "P":
            module = area if area["letter"] in "Me" else None


def check_install_structure(areas, rest, protocol):
    letters = "".join(a["letter"] for a in areas)
    need("C" in letters, "an option bytes area ends the image")
    need(letters.index("C") == len(letters) - 1, "the option bytes area is the last")
    need(not rest, "no byte follows the option bytes area")
    need("H" in letters, "an image has a hash area")
    need(letters.count("H") == 1 and letters.replace("P", "").endswith("HC"), ORDER)
    need(letters[0] != "P" and "PP" not in letters, "a part has areas")
    need(protocol == 2 or not set(letters) & set("Ee"), "external areas need protocol version 2")
    find_modules(areas)
    check_order(areas, RANK)
    for spans in (check_firmware(areas, "F"), check_firmware(areas, "E", key_bytes=16)):
        need(spans == sorted(spans), ORDER)
    for area in areas:
        letter, length = area["letter"], area["length"]
        need(letter != "C" or length % 4 == 0, "option bytes are 32-bit words")
        need(letter not in "KR" or length and length % 4 == 0, "tables are 32-bit words")
        need(letter != "S" or length, "a packaged module has bytes")
        need(letter != "H" or length == 32, "H has 32 bytes")
        need(letter != "P" or length == 8, "P has 8 bytes")
        need(letter != "O" or length >= 12, "an O area has its 12-byte block")
        need(letter != "m" or length > 4, "an m area has its kind and a byte")
        if letter in "Ee":
            check_descriptor(area)
        if letter == "M" and (area["address"] + length) % 32:
            limit = (area["address"] + length) // 32 * 32 + 32
            need(not any(area["address"] < a["address"] < limit for a in areas),
                 "no area starts in the last Flash word of a module")
    need(len({a["address"] for a in areas if a["letter"] == "P"}) <= 1, "all P areas have the continuation address")


def check_descriptor(area):
    address, mode, number, key_address = struct.unpack("<4I", area["block"])
    need(area["length"] >= 16, "an external area ends with a region key")
    need(address == area["address"], "the descriptor's address is the segment's")
    need(mode <= 3, "the region mode is 0 to 3")
    need(number <= 7, "the region number is 0 to 7")
    area["region"] = {"address": hex32(address), "mode": mode, "number": number, "keyAddress": hex32(key_address)}


def open_areas(areas, image, kind, key):
    base = image[12:24]
    for area in areas:
        area["iv"] = area_iv(base, kind, area["version"], area["index"])
        area["plain"] = gcm_open(key, area["iv"], area["tag"], area["sealed"], area["aad"],
                                 "the tag of an area covers both headers and the payload")


def check_install_content(areas, base, key):
    running, part, kinds = hashlib.sha256(), 0, []
    for area in areas:
        letter, plain = area["letter"], area["plain"]
        if letter == "O":
            need(u32(plain, 0) == area["address"], "an O area goes to the address in its block", "content")
            need(u32(plain, 4) == len(plain) - 12, "an O area's size is that of its data", "content")
        if letter == "m":
            need(u32(plain, 0) in (1, 2), "an m area starts with 1 or 2", "content")
            kinds.append(u32(plain, 0))
            need(kinds in ([1], [2], [1, 2]), "a module has one licence, then one identity", "content")
            need(u32(plain, 0) == 1 or len(plain) <= 19, "an identity has at most 15 bytes", "content")
        elif letter != "P":
            kinds = []
        if letter in "Ee":
            secret = hmac.digest(key, b"region" + bytes([area["region"]["number"]]) + base, "sha256")[:16]
            need(hmac.compare_digest(secret, plain[-16:]), "an E area ends with the key of its region", "content")
            area["region"]["key"] = plain[-16:].hex()
        if letter == "P":
            part += 1
            need(u32(plain, 0) == part, "parts are numbered 1, 2, 3", "content")
            need(u32(plain, 4) == len(areas) - area["index"], "P counts the areas behind it, not itself", "content")
        if letter == "H":
            need(hmac.compare_digest(plain, running.digest()), "H is the SHA-256 of all payloads before it", "digest")
        running.update(plain)


def members_of(areas, image):
    """The members of the JSON file that the checker compares."""
    result = {"protocolVersion": u16(image, 8), "imageVersion": areas[0]["version"], "areaCount": len(areas),
              "baseIv": image[12:24].hex(), "areas": []}
    for a in areas:
        area = {"index": a["index"], "letter": a["letter"], "address": hex32(a["address"]), "offset": a["offset"],
                "payloadSize": a["length"], "iv": a["iv"].hex(), "additionalData": a["aad"].hex(),
                "tag": a["tag"].hex(), "plaintext": a["plain"].hex(), "ciphertext": a["sealed"].hex()}
        result["areas"].append(area | ({"region": a["region"]} if "region" in a else {}))
    return result


def open_install(files, facts):
    image, key = files[0], facts["key"]
    areas, rest = split_areas(image, b"TBIMAGIC", "SOKRmMFEePHC", (1, 2))
    check_install_structure(areas, rest, u16(image, 8))
    open_areas(areas, image, 0, key)
    check_base_iv(image[12:24], facts)
    check_install_content(areas, image[12:24], key)
    return members_of(areas, image)


def open_provisioning(files, facts):
    image = files[0]
    areas, rest = split_areas(image, b"PVSMAGIC", "SFB", (1,))
    need(not rest, "no byte follows the last area")
    letters = [a["letter"] for a in areas]
    need("S" in letters, "the first area holds the secrets")
    check_order(areas, PVS_RANK)
    need(letters.count("S") == 1, ORDER)
    need(areas[0]["length"], "the secrets aren't empty")
    check_firmware(areas, "F")
    open_areas(areas, image, 1, facts["key"])
    check_base_iv(image[12:24], facts)
    try:
        check_sections([area for area in areas if area["letter"] == "B"])
    except Refused as fault:
        raise Refused("content", fault.rule) from fault  # the structure of a backup image is content here
    return members_of(areas, image)


def check_sections(areas):
    spans = []
    for area in areas:
        try:
            record, = split_records(area["plain"])
        except (Refused, ValueError):
            raise Refused("content", "a B area holds one whole record") from None
        need(area["address"] >= record["at"], "a B area goes to the backup address plus its offset")
        spans.append((area["address"], area["address"] + record["end"] - record["at"]))
    need_apart(spans, "records don't overlap")


# Update image and provisioning payload

def open_update(files, facts):
    need(len(files) == 2, "an update has a header and a segment")
    header, sealed = files
    need(len(header) == 64, "the header has 64 bytes")
    need(header[:8] == b"TBUMAGIC", "bytes 0 to 7 are TBUMAGIC")
    need(u16(header, 8) == 1, "the protocol version is 1")
    need(u32(header, 12) == len(sealed), "the size in the header is the segment's")
    need(sealed, "the segment isn't empty")
    need(not any(header[48:]), "bytes 48 to 63 are zero")
    base, aad, version = header[20:32], header[:32] + header[48:], u16(header, 10)
    iv = area_iv(base, 2, version, 0)
    plain = gcm_open(facts["key"], iv, header[32:48], sealed, aad, "the tag covers header and segment")
    check_base_iv(base, facts)
    return {"imageVersion": version, "address": hex32(u32(header, 16)), "baseIv": base.hex(), "iv": iv.hex(),
            "additionalData": aad.hex(), "tag": header[32:48].hex(), "plaintext": plain.hex()}


def open_payload(files, facts):
    image = files[0]
    need(len(image) >= 96, "the header has 96 bytes")
    need(image[:8] == b"PVSPAYLD", "bytes 0 to 7 are PVSPAYLD")
    need(u16(image, 8) in (1, 2), "the protocol version is 1 or 2")
    need(u16(image, 10) == 96, "the header has 96 bytes")
    need(u32(image, 12) == len(image) - 96, "the size in the header is the blob's")
    need(not any(image[80:96]), "bytes 80 to 95 are zero")
    nonce, binding, aad = image[16:32], image[32:64], image[:64] + image[80:96]
    plain = gcm_open(facts["key"], nonce, image[64:80], image[96:], aad, "the tag covers header and blob")
    need(hmac.compare_digest(binding, facts["deviceBinding"]), "the binding is that of the device's OEM key", "content")
    return {"protocolVersion": u16(image, 8), "nonce": nonce.hex(), "iv": nonce.hex(), "binding": binding.hex(),
            "additionalData": aad.hex(), "tag": image[64:80].hex(), "plaintext": plain.hex()}


# Backup image

def split_records(image):
    records, offset = [], 0
    while offset < len(image):
        need(len(image) - offset >= 12, "a record header is whole")
        at, protection, size = struct.unpack_from("<III", image, offset)
        need(size <= len(image) - offset - 12, "a record has as many bytes as its header says")
        data, algorithm = image[offset + 12:offset + 12 + size], protection >> 19 & 7
        need(algorithm <= 2, "the algorithm is 0 to 2")
        nonce = data[:16] if algorithm else b""
        need(not algorithm or size >= 16, "a record with AES-CBC starts with a nonce of 16 bytes")
        need(at % 4 == 0, "an offset is a multiple of 4")
        # Encrypted data has a multiple of 16 bytes, but the document determines the place of EncWrap.
        need((size - len(nonce)) % 4 == 0, "data has a multiple of 4 bytes")
        records.append({"at": at, "end": at + size - len(nonce), "offset": offset, "backupOffset": hex32(at),
                        "protection": hex32(protection), "nonce": nonce.hex(), "data": data[len(nonce):].hex()})
        offset += 12 + size
    return records


def open_backup(files, _facts):
    records = split_records(files[0])
    need_apart(((r["at"], r["end"]) for r in records), "records don't overlap")
    return {"records": [{k: v for k, v in r.items() if k not in ("at", "end")} for r in records]}


# Provisioning data file and password

def open_data(files, facts):
    image, result = files[0], {}
    body = image
    if facts["hasHeader"]:
        need(len(image) >= 12, "the header is whole")
        need(u32(image, 4) == len(image) - 12, "the size and 12 are the file's length")
        body = image[12:]
        result = {"address": hex32(u32(image, 0)), "payloadSize": len(body), "encryptionFlag": u32(image, 8)}
    digest = b""
    if facts["hasDigest"]:
        need(len(body) >= 32, "the header is whole")
        digest, body = body[:32], body[32:]
        need(hmac.compare_digest(digest, sha256(body)), "the digest is that of the payload", "digest")
    return result | {"digest": digest.hex(), "payload": body.hex()}


def open_password(files, _facts):
    image = files[0]
    need(len(image) >= 8, "the header is whole")
    need(image[:4] == bytes.fromhex("00000080"), "the first four bytes are 00 00 00 80")
    need(not any(image[5:8]), "bytes 5 to 7 are zero")
    need(image[4] == len(image) - 8, "the length is the password's")
    try:
        image[8:].decode()
    except UnicodeDecodeError:
        raise Refused("content", "the password is UTF-8") from None
    return {"password": image[8:].hex()}


# Signatures and personalization

P256_ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551


def open_signed(files, facts):
    image, rule = files[0], "the signature covers the signed part and the first 16 bytes of the footer"
    need(len(image) >= 80, "the footer has 80 bytes")
    image, footer = image[:-80], image[-80:]
    need(footer[:4] == b"VXSG", "the footer starts with VXSG")
    need(footer[8] == 0, "the algorithm is 0")
    need(not any(footer[9:12]), "bytes 9 to 11 of the footer are zero")
    length = u32(footer, 12)
    need(length <= len(image), "the signed part ends before the footer")
    need(length, "the signed part isn't empty")
    r, s = (int.from_bytes(footer[at:at + 32], "big") for at in (16, 48))
    need(0 < r < P256_ORDER and 0 < s < P256_ORDER, "r and s are from 1 to n - 1")
    digest = sha256(image[:length] + footer[:16])
    public = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), b"\x04" + facts["publicKey"])
    try:
        public.verify(utils.encode_dss_signature(r, s), digest, ec.ECDSA(utils.Prehashed(hashes.SHA256())))
    except InvalidSignature:
        raise Refused("signature", rule) from None
    # Returns only the signed part: the signature doesn't cover the bytes between it and the footer.
    return {"imageVersion": u32(footer, 4), "algorithm": 0, "signedLength": length, "digest": digest.hex(),
            "plaintext": image[:length].hex()}


def open_wireless(files, facts):
    image = files[0]
    length = u32(image, 24)
    need(len(image) >= 28 + 256 and length == len(image) - 256, "the size at offset 24 is that of the binary")
    digest = sha256(image[:length])
    public = serialization.load_pem_public_key(facts["publicKey"])
    need(isinstance(public, rsa.RSAPublicKey) and public.key_size == 2048, "the key is RSA with 2048 bits", "content")
    try:
        public.verify(image[length:], digest, padding.PKCS1v15(), utils.Prehashed(hashes.SHA256()))
    except InvalidSignature:
        raise Refused("signature", "the signature covers the binary") from None
    return {"signedLength": length, "digest": digest.hex(), "plaintext": image[:length].hex()}


def open_personalization(files, facts):
    image = files[0]
    need(len(image) >= 16, "the tag has 16 bytes")
    card = serialization.load_pem_private_key(facts["cardPrivateKey"], None)
    tool = serialization.load_pem_public_key(facts["toolPublicKey"])
    shared = card.exchange(ec.ECDH(), tool)
    secret = sha256(shared + bytes.fromhex("00000001"))
    plain = gcm_open(secret[:16], secret[16:28], image[:16], image[16:], None, "the tag covers all data")
    return {"sharedX": shared.hex(), "secret": secret.hex(), "key": secret[:16].hex(), "iv": secret[16:28].hex(),
            "tag": image[:16].hex(), "plaintext": plain.hex()}


def open_key_files(files, _facts):
    """The five files must contain the same key. The texts are made again from the key and compared."""
    private, public, c_text, py_text, text = (f.decode() for f in files)
    need(private.startswith("-----BEGIN RSA PRIVATE KEY-----"), "the private key is an RSA PRIVATE KEY")
    key = serialization.load_pem_private_key(private.encode(), None).public_key()
    number = key.public_numbers()
    need(key.key_size == 2048 and number.e == 65537, "the key has 2048 bits and exponent 65537")
    pem = key.public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    modulus, r2 = number.n.to_bytes(256, "big"), pow(2, 4096, number.n).to_bytes(256, "big")
    signed = [f"{b:02x}" for b in b"\0" + modulus]
    lines = [":".join(signed[i:i + 15]) for i in range(0, 257, 15)]
    arrays = [("modulus", ",".join(map(str, modulus))), ("r2", ",".join(map(str, r2))),
              ("exponent", "0x00, 0x01, 0x00, 0x01")]
    need(public == pem, "the public file holds the private key's other half")
    need(text == "Public-Key: (2048 bit)\nModulus:\n    " + ":\n    ".join(lines)
         + "\nExponent: 65537 (0x10001)\n" + pem, "the text file shows the key")
    need(c_text == '#include "tarnwave_x_device.h"\n\n'
         + "\n\n".join(f"const uint8_t {n}[] = {{{v}}};" for n, v in arrays) + "\n", "the C file holds the arrays")
    need(py_text == "\n\n".join(f"{n} = [{v}]" for n, v in arrays) + "\n", "the Python file holds the arrays")
    return {"modulus": modulus.hex(), "r2": r2.hex(), "exponent": number.e}


# Encrypted memory image

ROUND_CONSTANTS = (0x0001, 0x8082, 0x808A, 0x8000, 0x808B, 0x0001, 0x8081, 0x8009, 0x008A, 0x0088, 0x8009, 0x000A)
FLIPS = ((0, 0), (0, 7), (4, 11), (14, 4))
NOEKEON_CONSTANTS = (0x80, 0x1B, 0x36, 0x6C, 0xD8, 0xAB, 0x4D, 0x9A, 0x2F, 0x5E, 0xBC, 0x63)


def rotate(word, count, width):
    count %= width
    return (word << count | word >> width - count) & (1 << width) - 1


def keccak(lanes, first, last):
    """Rounds first to last of Keccak-f[400]; lane (x, y) is at x + 5y."""
    for constant in ROUND_CONSTANTS[first:last + 1]:
        column = [lanes[x] ^ lanes[x + 5] ^ lanes[x + 10] ^ lanes[x + 15] ^ lanes[x + 20] for x in range(5)]
        lanes = [lanes[i] ^ column[(i - 1) % 5] ^ rotate(column[(i + 1) % 5], 1, 16) for i in range(25)]
        moved, x, y = lanes[:], 1, 0
        for t in range(24):
            target = y, (2 * x + 3 * y) % 5
            moved[target[0] + 5 * target[1]] = rotate(lanes[x + 5 * y], (t + 1) * (t + 2) // 2, 16)
            x, y = target
        lanes = [moved[i] ^ ~moved[i // 5 * 5 + (i + 1) % 5] & moved[i // 5 * 5 + (i + 2) % 5] for i in range(25)]
        lanes[0] ^= constant
    return lanes


def block_keys(key, address, fast):
    lanes = list(struct.unpack("<8H", key)) + [0] * 17
    if fast:
        lanes[8], lanes[9], lanes[10] = address & 0xFFFF, address >> 16, 0x8000
        lanes = keccak(lanes, 0, 8)
    else:
        lanes[10] = 0x8001
        lanes = keccak(lanes, 0, 11)
        for shift in range(20, -4, -4):
            nibble = (address >> 5 & 0xFFFFFF) >> shift & 15
            for bit, (lane, place) in enumerate(FLIPS):
                lanes[lane] ^= (nibble >> bit & 1) << place
            lanes = keccak(lanes, 0, 2)
        lanes = keccak(lanes, 3, 11)
    return struct.pack("<16H", *lanes[:16])


def make_sbox():
    box, p, q = [0x63] * 256, 1, 1
    while True:
        p ^= p << 1 & 0xFF ^ (0x1B if p & 0x80 else 0)
        for shift in (1, 2, 4):
            q = (q ^ q << shift) & 0xFF
        q ^= 0x09 if q & 0x80 else 0
        box[p] = q ^ rotate(q, 1, 8) ^ rotate(q, 2, 8) ^ rotate(q, 3, 8) ^ rotate(q, 4, 8) ^ 0x63
        if p == 1:
            return box


SBOX = make_sbox()


def aes_key_before(last):
    """The cipher key whose last round key is `last`. Reverses the key expansion."""
    words = [last[i:i + 4] for i in (0, 4, 8, 12)]
    for constant in (0x36, 0x1B, 0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1):
        words[1:] = [bytes(a ^ b for a, b in zip(words[i], words[i - 1])) for i in (1, 2, 3)]
        turned = bytes(SBOX[b] for b in words[3][1:] + words[3][:1])
        words[0] = bytes(a ^ b for a, b in zip(words[0], bytes([turned[0] ^ constant]) + turned[1:]))
    return b"".join(words)


def open_aes(key, block):
    decryptor = Cipher(algorithms.AES(aes_key_before(key)), modes.ECB()).decryptor()
    return decryptor.update(block) + decryptor.finalize()


def open_noekeon(key, block):
    k, (a, b, c, d) = struct.unpack(">4I", key), struct.unpack(">4I", block)
    mask = 0xFFFFFFFF

    def spread(word):
        return word ^ rotate(word, 8, 32) ^ rotate(word, 24, 32)

    for constant in reversed(NOEKEON_CONSTANTS):
        b, c, d = rotate(b, 1, 32), rotate(c, 5, 32), rotate(d, 2, 32)     # undoes Pi2
        b ^= ~(d | c) & mask                                               # Gamma is its own inverse
        a ^= c & b
        a, d = d, a
        c ^= a ^ b ^ d
        b ^= ~(d | c) & mask
        a ^= c & b
        b, c, d = rotate(b, 31, 32), rotate(c, 27, 32), rotate(d, 30, 32)  # undoes Pi1
        t = spread(b ^ d)                                                  # reverses Theta
        a, c = a ^ t ^ k[0], c ^ t ^ k[2]
        b, d = b ^ k[1], d ^ k[3]
        t = spread(a ^ c)
        b, d = b ^ t, d ^ t
        a ^= constant
    return struct.pack(">4I", a, b, c, d)


def open_memory(files, facts):
    """There is no tag, so any input decrypts to some plaintext. Bytes after the last whole group are ignored."""
    image, groups = files[0], []
    need(len(facts["key"]) >= 16, "the key has 16 bytes", "content")
    cipher = open_aes if facts["mode"] in (0, 1) else open_noekeon
    for offset in range(0, len(image) - 31, 32):
        address = (facts["startAddress"] + offset) & 0xFFFFFFFF
        keys = block_keys(facts["key"][:16], address, facts["mode"] == 1)
        plain = b"".join(cipher(keys[i:i + 16][::-1], image[offset + i:offset + i + 16][::-1])[::-1] for i in (0, 16))
        groups.append({"address": hex32(address), "blockKeys": keys.hex(), "plaintext": plain.hex()})
    return {"groups": groups}


# Checker

OPENERS = {"installImage": open_install, "provisioningImage": open_provisioning, "updateImage": open_update,
           "provisioningPayload": open_payload, "backupImage": open_backup, "provisioningFile": open_data,
           "passwordFile": open_password, "signedImage": open_signed, "wirelessBinary": open_wireless,
           "personalizationData": open_personalization, "wirelessKeyFile": open_key_files, "memoryImage": open_memory}
SECRET_HEX = ("key", "nonce", "deviceBinding")
# If a good vector has one of these members, the opener must return it, so an empty result never passes.
MUST = {"areas", "records", "groups", "plaintext", "payload", "digest", "password", "modulus", "r2", "exponent",
        "sharedX", "secret", "iv", "additionalData", "tag", "baseIv", "signedLength", "address", "imageVersion"}


def facts_of(vector):
    """The facts that a device knows. All other members of the JSON file are for the comparison."""
    facts = {name: bytes.fromhex(vector[name]) for name in SECRET_HEX if name in vector}
    if "publicKey" in vector:
        text = vector["publicKey"]
        facts["publicKey"] = text.encode() if text.startswith("-----") else bytes.fromhex(text)
    facts |= {name: vector[name].encode() for name in ("cardPrivateKey", "toolPublicKey") if name in vector}
    facts |= {name: vector[name] for name in ("hasHeader", "hasDigest", "mode") if name in vector}
    if "startAddress" in vector:
        facts["startAddress"] = int(vector["startAddress"], 16)
    return facts


def differs(expected, got, where=""):
    """The first member that both have with different values, or None. Members only in the JSON file are ignored."""
    if isinstance(expected, dict):
        shared = [name for name in expected if name in got]
        return next((d for n in shared if (d := differs(expected[n], got[n], f"{where}.{n}"))), None)
    if isinstance(expected, list):
        if len(expected) != len(got):
            return where + " length"
        return next((d for i, e in enumerate(expected) if (d := differs(e, got[i], f"{where}[{i}]"))), None)
    return None if expected == got else where


def check_vector(folder, vector):
    files = [(folder / f["name"]).read_bytes() for f in vector["files"]]
    if [len(f) for f in files] != [f["size"] for f in vector["files"]]:
        return "the files' sizes aren't those of the JSON file"
    try:
        result = OPENERS[vector["format"]](files, facts_of(vector))
    except Refused as fault:
        if vector["result"] == "good":
            return f"refused, {fault}"
        if fault.failure == vector["failure"] and fault.rule in (vector["rule"], *vector.get("alsoRules", ())):
            return None
        return f"refused for {fault}, but the vector says {vector['failure']}: {vector['rule']}"
    if vector["result"] == "bad":
        return f"accepted, but: {vector['rule']}"
    missing = (set(vector) & MUST) - set(result)
    if missing:
        return "not compared: " + ", ".join(sorted(missing))
    where = differs(vector, result)
    return "differs in " + where if where else check_cover(files, vector)


def check_cover(files, vector):
    """Changes one bit in each range that a check covers. The file must be refused."""
    whole, first = b"".join(files), len(files[0])
    for part in vector["ranges"]:
        at = part["offset"]
        changed = whole[:at] + bytes([whole[at] ^ 1]) + whole[at + 1:]
        try:
            if part["cover"] != "none":
                OPENERS[vector["format"]]([changed[:first], changed[first:]][:len(files)], facts_of(vector))
                return f"accepted with a change at {at}, in {part['name']}"
        except Refused:
            pass
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    counts = {"good": 0, "bad": 0, "failed": 0}
    for path in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
        vector = json.loads(path.read_text())
        counts[vector["result"]] += 1
        try:
            fault = check_vector(path.parent, vector)
        except Exception as error:  # an exception in an opener is a failure of that vector only
            fault = f"{type(error).__name__}: {error}"
        if fault:
            counts["failed"] += 1
            print(f"{path.stem}: {fault}")
    print(", ".join(f"{count} {name}" for name, count in counts.items()))
    return 0 if counts["good"] and counts["bad"] and not counts["failed"] else 1


if __name__ == "__main__":
    sys.exit(main())

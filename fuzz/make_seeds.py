#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/. Run it again after changing the engine
program's opcodes (fuzz_engine.cpp) and commit what it writes."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def record(kind, address, data):
    address_bytes = 2 if kind == "0" else 4
    body = [address_bytes + len(data) + 1]
    body += [(address >> (8 * i)) & 0xFF for i in reversed(range(address_bytes))]
    body += list(data)
    body.append(~sum(body) & 0xFF)
    return ("S" + kind + "".join("%02X" % b for b in body) + "\r\n").encode()


SMALL = b"S0050000414277\r\nS3090001000001020304EB\r\nS70500010000F9\r\n"
APPLICATION = (record("0", 0, b"QV5713 2.24")
               + b"".join(record("3", 0x20000 + r * 16, bytes((r * 37 + i * 11) & 0xFF for i in range(16)))
                          for r in range(8))
               + record("7", 0x20000, b""))
DATA = (record("0", 0, b"CHEM37") + record("3", 0x400000, b"\x10\x20\x30\x40\x50\x60")
        + record("3", 0x400006, b"\xFF\xFE") + record("7", 0x400000, b"")
        + record("3", 0x480000, b"\x01\x00\x02\x00") + record("7", 0x480000, b"") + b"\r\n")

IMAGES = {
    "small-56-bytes": SMALL,
    "application": APPLICATION,
    "data-two-sections": DATA,
    "control-bytes": record("0", 0, b"X") + record("3", 0x10000, b"\x11\x13\x0A\x0D\x00\x11")
    + record("7", 0x10000, b""),
    "nul-inside-a-line": b"S0050000414277\r\nS309000100\x000001020304EB\r\nS70500010000F9\r\n",
    "lower-case": SMALL.lower(),
    "lf-only": SMALL.replace(b"\r\n", b"\n"),
    "no-final-line-end": SMALL[:-2],
    "s5-record": SMALL[:40] + b"S5030001FB\r\n" + SMALL[40:],
    "bad-checksum-then-more": SMALL[:16] + b"S3090001000001020304EC\r\n" + SMALL[16:],
    "blank-lines-at-end": SMALL + b"\r\n\r\n",
    "short-s3": record("0", 0, b"") + b"S3030001FB\r\n" + record("7", 0, b""),
    "count-disagrees": SMALL[:16] + b"S3080001000001020304EC\r\n" + SMALL[40:],
    "empty": b"",
    # FF and an offset: a 64 KiB valid head goes in front, so these lines straddle the
    # reader's block boundary.
    "straddling-block-boundary": b"\xff\x06" + SMALL[16:],
}

# Opcodes of fuzz_engine.cpp.
DATA_OP, REPLY, WAIT, CLICK, NESTED, PORT, IMAGE, EVENT, PORT_CHANGE, AUTO, NOISE = range(11)
RUN = [AUTO, 15] * 4  # a well-behaved instrument until the run ends


def data(payload):
    return [DATA_OP, len(payload)] + list(payload)


def image_content(which, content):
    return [IMAGE, which | 1 << 1, len(content) & 0xFF, len(content) >> 8] + list(content)


ENGINE = {
    "full-run-small-images": [CLICK] + RUN,
    "full-run-realistic-images": [IMAGE, 0 | 1 << 3, IMAGE, 1 | 2 << 3, CLICK] + RUN * 2,
    "control-bytes-in-frames": [IMAGE, 0 | 3 << 3, IMAGE, 1 | 3 << 3, CLICK] + RUN,
    "loader-already-running": [CLICK, REPLY, 1] + RUN,
    "data-area-only": [CLICK, REPLY, 0, REPLY, 1, REPLY, 0] + RUN,
    "application-only": [CLICK, REPLY, 0, REPLY, 0, REPLY, 1] + RUN,
    "replies-in-pieces": [CLICK, REPLY, 1 << 3, REPLY, 2 << 3, REPLY, 0x40, WAIT, 7, REPLY, 0x80]
    + RUN,
    "raw-bytes": [CLICK] + data(b"?\r\n") + data(b"QV/5713 V3.05\r\n") + data(b"36\r\n")
    + [WAIT, 7] + data(b"Ready\r\n") + data(b"\x8A\r\n*\r\n*\r\nOK\r\n") + RUN,
    "no-answer": [CLICK, WAIT, 7],
    "cancel-while-programming": [CLICK, AUTO, 6, CLICK, CLICK] + RUN,
    "port-closed-mid-run": [CLICK, AUTO, 6, PORT, AUTO, 2, WAIT, 7, PORT, PORT_CHANGE, CLICK] + RUN,
    "tick-inside-a-warning": [CLICK, REPLY, 0, NESTED, REPLY, 4, WAIT, 7],
    "data-inside-erase-failure": [CLICK, AUTO, 4, NESTED, REPLY, 4] + data(b"OK\r\n") + RUN,
    "application-image-damaged": image_content(0, SMALL[:16] + b"S3090001000001020304EC\r\n"
                                               + SMALL[40:]) + [CLICK] + RUN,
    "data-image-replaced-after-check": [CLICK, AUTO, 3] + image_content(1, DATA) + RUN,
    # Both images removed while the instrument erases: they are sent as they were checked.
    "images-removed-after-check": [CLICK, AUTO, 4, IMAGE, 0 | 2 << 1, IMAGE, 1 | 2 << 1] + RUN,
    # Two data bytes of the application's record swapped in place while the instrument
    # erases: the record still passes its checksum, but it is not the one checked.
    "application-record-edited-after-check": [CLICK, AUTO, 3, AUTO, 0, IMAGE, 0 | 3 << 1, 29,
                                              ord("2"), IMAGE, 0 | 3 << 1, 31, ord("1")] + RUN,
    "verification-timeout": [CLICK, AUTO, 7, WAIT, 10, WAIT, 10],
    "noise-while-erasing": [CLICK, AUTO, 5, NOISE, 70, ord("*")] + RUN,
    # Noise that overflows the reply while the chemistry set is awaited, and more noise
    # delivered inside the no-connection box that the overflow shows.
    "noise-overflow-inside-its-own-warning": [CLICK, AUTO, 1, NESTED, NOISE, 70, ord("m"),
                                              NOISE, 0, ord("m")],
    "erase-failure-then-more-lines": [CLICK, AUTO, 4] + data(b"Failed\r\nX\r\nOK\r\n") + RUN,
    # The erase's "OK\r\n" with "OK\r" behind it in one batch and "\n" in the next: bytes
    # that came before "AP\r\n" must not make its acknowledgement.
    "erase-ok-with-a-partial-ok-behind-it": [CLICK, AUTO, 4, REPLY, 0x3F, AUTO, 13],
}


def write(folder, seeds):
    target = HERE / "corpus" / folder
    target.mkdir(parents=True, exist_ok=True)
    for name, content in seeds.items():
        (target / name).write_bytes(bytes(content))


write("fuzz_image", IMAGES)
write("fuzz_engine", ENGINE)

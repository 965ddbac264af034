"""The quv program the module is compared with, and random scores for both
directions."""

import os
import random
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*.mdt"))
SIGNATURE = b";\x1a\r\n;#@QVCMDT01>\r\n"


class Program:
    """Runs the quv program on files, as a user would."""

    def __init__(self, path, work):
        self.path = path
        self.work = work
        self.runs = 0

    def convert(self, data, input_type, packed=False):
        self.runs += 1
        source = self.work / f"in{self.runs}.{input_type}"
        target = self.work / f"out{self.runs}"
        source.write_bytes(data)
        flags = ["-o", "-t" if input_type == "mdt" else "-c"] + (["-p"] if packed else [])
        subprocess.run([str(self.path), *flags, str(source), str(target)], check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return target.read_bytes()

    def version(self):
        shown = subprocess.run([str(self.path), "--version"], check=True, capture_output=True,
                               stdin=subprocess.DEVNULL, text=True).stdout
        return shown.split("version")[-1].strip()


@pytest.fixture(scope="session")
def program(tmp_path_factory):
    path = Path(os.environ.get("QUV_BINARY", ROOT / "build" / "quv"))
    if not path.is_file():
        pytest.fail(f"no quv program at {path}: build it, or name it in QUV_BINARY")
    return Program(path, tmp_path_factory.mktemp("program"))


# Pieces of MDT: notes with their accidentals and lengths, the commands,
# comment lines of each kind, line ends of each kind, Ctrl-Z, and bytes of
# no meaning.
MDT_PIECES = [b"C", b"d", b"E-", b"f+", b"G#", b"a8", b"B16", b"c4.", b"R", b"R8", b"O4", b"O9",
              b"L8", b"T120", b"V15", b"@3", b">", b"<", b" ", b"\t", b"\r\n", b"\n", b"\r",
              b";comment\r\n", b";#kept\r\n", b";\"title\r\n", b"\x1a", b"\x80", b"\xff", b"{",
              b"123", b"&"]


def random_mdt(rng, size):
    pieces = []
    length = 0
    while length < size:
        piece = rng.choice(MDT_PIECES) if rng.random() < 0.9 else bytes([rng.randrange(256)])
        pieces.append(piece)
        length += len(piece)
    return b"".join(pieces)[:size]


def random_mdc(rng, size):
    """MDC as the program writes it (the signature, then note bytes and text
    lines), or now and then without its signature or behind comment lines."""
    body = bytearray()
    while len(body) < size:
        roll = rng.random()
        if roll < 0.6:
            body.append(rng.randrange(0x80, 0x100))
        elif roll < 0.8:
            body += rng.choice([b" ", b"\r\n", b"L8", b"T90", b"R4", b";x\r\n", b"\x1a", b"O3"])
        else:
            body.append(rng.randrange(0x80))
    head = rng.choice([SIGNATURE, SIGNATURE, b";note\r\n" + SIGNATURE, b"", SIGNATURE[:7]])
    return head + bytes(body[:size])


def random_pieces(rng, data, largest):
    """data cut at random places, each piece as another kind of buffer."""
    at = 0
    kinds = [bytes, bytearray, memoryview, lambda b: memoryview(bytearray(b"..." + b))[3:]]
    while at < len(data):
        size = rng.randint(0, largest)
        yield rng.choice(kinds)(data[at:at + size])
        at += size


@pytest.fixture
def rng(request):
    return random.Random(request.node.name)

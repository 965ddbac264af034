"""quv against the quv program: the same bytes whole, in pieces, at every
CPU level and on threads; the errors; and flat memory over a 1 GiB input."""

import ast
import importlib.metadata
import mmap
import random
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import quv
from conftest import EXAMPLES, SIGNATURE, random_mdc, random_mdt, random_pieces

# (input type, packed, the module's one-shot call)
DIRECTIONS = [
    ("mdt", False, lambda data: quv.mdt_to_mdc(data)),
    ("mdt", True, lambda data: quv.mdt_to_mdc(data, packed=True)),
    ("mdc", False, quv.mdc_to_mdt),
]


def through_converter(input_type, packed, pieces):
    converter = quv.Converter(input_type, packed=packed)
    out = b"".join(converter.convert(piece) for piece in pieces)
    return out + converter.flush()


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda path: path.name)
def test_examples_match_the_program_both_ways(program, rng, example):
    score = example.read_bytes()
    for packed in (False, True):
        mdc = program.convert(score, "mdt", packed)
        assert quv.mdt_to_mdc(score, packed=packed) == mdc
        assert through_converter("mdt", packed, random_pieces(rng, score, 64)) == mdc
        mdt = program.convert(mdc, "mdc")
        assert quv.mdc_to_mdt(mdc) == mdt
        assert through_converter("mdc", False, random_pieces(rng, mdc, 64)) == mdt


def random_inputs(rng, count):
    sizes = [0, 1, 17, 18, 19] + [rng.choice([rng.randrange(300), rng.randrange(300_000)])
                                  for _ in range(count)]
    for size in sizes:
        yield "mdt", random_mdt(rng, size)
        yield "mdc", random_mdc(rng, size)


def test_random_inputs_in_random_pieces_match_the_program(program, rng, tmp_path):
    for input_type, data in random_inputs(rng, 12):
        for packed in (False, True) if input_type == "mdt" else (False,):
            expected = program.convert(data, input_type, packed)
            convert = quv.mdt_to_mdc if input_type == "mdt" else quv.mdc_to_mdt
            whole = convert(data, packed=packed) if input_type == "mdt" else convert(data)
            assert whole == expected, (input_type, packed, len(data))
            largest = rng.choice([1, 7, 4096, 100_000])
            assert through_converter(input_type, packed, random_pieces(rng, data, largest)) == expected
            # A memory-mapped file, given whole.
            if data:
                path = tmp_path / "mapped"
                path.write_bytes(data)
                with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
                    assert through_converter(input_type, packed, [m]) == expected


def test_every_cpu_level_gives_the_same_bytes(program, rng):
    inputs = [(kind, data) for kind, data in random_inputs(rng, 3)]
    expected = [program.convert(data, kind) for kind, data in inputs]
    first = quv.cpu_level()
    try:
        for level in quv.cpu_levels():
            quv.set_cpu_level(level)
            assert quv.cpu_level() == level
            for (kind, data), want in zip(inputs, expected):
                got = quv.mdt_to_mdc(data) if kind == "mdt" else quv.mdc_to_mdt(data)
                assert got == want, (level, kind, len(data))
    finally:
        quv.set_cpu_level(first)
    assert quv.cpu_levels()[-1] == "scalar"


@pytest.mark.parametrize("data, answer", [
    (b"", ("mdt", False)),
    (SIGNATURE, ("mdc", True)),
    (SIGNATURE + b"\x90\x91", ("mdc", True)),
    (b";preamble\r\n;more\r\n" + SIGNATURE, ("mdc", True)),
    (SIGNATURE[:5], ("mdc", False)),         # a prefix of the signature
    (b";a comment not yet ended", ("mdt", False)),
    (b"O4 L8 C D E", ("mdt", True)),
    (b"\x90\x91", ("mdt", True)),
    (SIGNATURE[:4] + b";X", ("mdt", False)),  # a second comment line, still open
    (SIGNATURE[:4] + b";X\r\nO4", ("mdt", True)),
])
def test_detect(data, answer):
    assert quv.detect(data) == answer
    assert quv.detect(bytearray(data)) == answer
    assert quv.detect(memoryview(b"." + data)[1:]) == answer


def test_threads_convert_at_once_with_the_same_bytes(rng):
    inputs = [random_mdt(rng, rng.randrange(1, 400_000)) for _ in range(16)]
    expected = [quv.mdt_to_mdc(data) for data in inputs]
    results = [None] * len(inputs)
    pieces = [list(random_pieces(rng, data, 5000)) for data in inputs]

    def work(index):
        mdc = through_converter("mdt", False, pieces[index])
        results[index] = (mdc, quv.mdc_to_mdt(mdc) == quv.mdc_to_mdt(expected[index]))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [mdc for mdc, _ in results] == expected
    assert all(same for _, same in results)


def test_the_gil_is_released_while_converting():
    # While a conversion holds a bytearray's buffer, resizing it fails; the
    # main thread can only see that when it runs during the conversion.
    data = bytearray(random_mdt(random.Random(5), 1 << 20) * 96)
    started = threading.Event()

    def work():
        started.set()
        quv.mdt_to_mdc(data)

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    seen_export = False
    while worker.is_alive() and not seen_export:
        try:
            data.append(0)
            data.pop()
        except BufferError:
            seen_export = True
    worker.join()
    assert seen_export


@pytest.mark.parametrize("call, error", [
    (lambda: quv.mdt_to_mdc("O4 C"), TypeError),
    (lambda: quv.mdt_to_mdc(None), TypeError),
    (lambda: quv.mdc_to_mdt(42), TypeError),
    (lambda: quv.detect("text"), TypeError),
    (lambda: quv.mdt_to_mdc(b"", packed=False, extra=1), TypeError),
    (lambda: quv.mdt_to_mdc(memoryview(b"abcd")[::2]), BufferError),
    (lambda: quv.Converter("mdx"), quv.Error),
    (lambda: quv.Converter("MDT"), quv.Error),
    (lambda: quv.Converter(b"mdt"), TypeError),
    (lambda: quv.Converter(), TypeError),
    (lambda: quv.Converter("mdt").convert("text"), TypeError),
    (lambda: quv.set_cpu_level("AVX2"), quv.Error),
    (lambda: quv.set_cpu_level("scalar "), quv.Error),
    (lambda: quv.set_cpu_level(None), TypeError),
])
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_errors_are_value_errors_and_say_what():
    assert issubclass(quv.Error, ValueError)
    with pytest.raises(ValueError, match="'mdx'"):
        quv.Converter("mdx")
    unrunnable = [name for name in ("sse4", "avx2", "avx512", "neon") if name not in quv.cpu_levels()]
    for name in unrunnable:
        with pytest.raises(quv.Error, match="cannot run"):
            quv.set_cpu_level(name)


def test_a_flushed_converter_has_ended():
    for input_type, data, convert in [("mdt", b"O4 C", quv.mdt_to_mdc),
                                      ("mdc", SIGNATURE + b"\x90 \x91", quv.mdc_to_mdt)]:
        converter = quv.Converter(input_type)
        assert converter.convert(data) + converter.flush() == convert(data)
        assert converter.flush() == b""
        with pytest.raises(quv.Error, match="ended"):
            converter.convert(b"D")


def test_version_is_the_program_s(program):
    assert quv.__version__.split(".")[:2] == program.version().split(".")[:2]
    try:
        installed = importlib.metadata.version("quv")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("quv is not installed, only built in place")
    assert installed == quv.__version__


GIB_RUN = r"""
import sys
import quv
chunk = open(sys.argv[1], "rb").read()
converter = quv.Converter("mdt")
made = 0
for _ in range((1 << 30) // len(chunk)):
    made += len(converter.convert(chunk))
made += len(converter.flush())
# This process's own peak (ru_maxrss would count the parent it was forked from).
peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(made, peak * 1024)
"""


def test_one_gib_through_a_converter_with_flat_memory(rng, tmp_path):
    chunk = random_mdt(rng, 1 << 20)
    chunk = chunk[:chunk.rindex(b"\r\n") + 2]
    path = tmp_path / "chunk.mdt"
    path.write_bytes(chunk)
    count = (1 << 30) // len(chunk)
    run = subprocess.run([sys.executable, "-c", GIB_RUN, str(path)], check=True,
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    made, peak = map(int, run.stdout.split())
    print(f"\n1 GiB input ({count} chunks of {len(chunk)} bytes) through quv.Converter: "
          f"{made} bytes out, peak RSS {peak / (1 << 20):.1f} MiB")
    # Whole lines convert the same wherever they stand: the output is the
    # chunk's, count times, after one signature.
    assert made == len(SIGNATURE) + count * (len(quv.mdt_to_mdc(chunk)) - len(SIGNATURE))
    assert peak < 64 << 20


def test_the_stubs_name_what_the_module_has():
    stub = ast.parse((Path(quv.__file__).parent / "_quv.pyi").read_text(encoding="utf-8"))
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert stubbed == set(quv.__all__)
    assert (Path(quv.__file__).parent / "py.typed").is_file()

"""Builds quv._quv, a CPython extension on the limited API, over libquv's C
API. The library's own C++ sources are compiled into the extension, so that
installing needs nothing but a compiler and Python's headers. In a clone
they are those of the tree around this folder; an sdist carries a copy of
them in libquv/."""

import os
import platform
import re
import shutil
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
VENDORED = HERE / "libquv"
# The oldest Python the one abi3 wheel loads into.
LIMITED_API = 0x03090000


def library_root():
    for root in (HERE.parent, VENDORED):
        if (root / "include" / "quv.h").is_file() and (root / "src" / "core").is_dir():
            return root
    sys.exit("setup.py: libquv's sources are neither in .. (a clone) nor in libquv/ (an sdist)")


ROOT = library_root()
CORE = ROOT / "src" / "core"


def library_version():
    header = (ROOT / "include" / "quv.h").read_text(encoding="utf-8")
    found = re.search(r'#define QUV_VERSION_STRING "([0-9.]+)"', header)
    if not found:
        sys.exit("setup.py: include/quv.h names no QUV_VERSION_STRING")
    return found.group(1)


# The CPU levels' files by architecture, as the CMake build picks them; any
# other CPU runs the portable per-byte step alone.
LEVEL_FILES = {
    "x86": ["levels-x86.cpp", "sse4/kernels.cpp", "avx2/kernels.cpp", "avx512/kernels.cpp"],
    "arm": ["levels-arm.cpp", "neon/kernels.cpp"],
    "generic": ["levels-generic.cpp"],
}


def architecture():
    machine = platform.machine().lower()
    if machine in ("x86_64", "amd64"):
        return "x86"
    if machine in ("aarch64", "arm64"):
        return "arm"
    return "generic"


def core_sources():
    common = sorted(CORE.glob("*.cpp")) + sorted((CORE / "api").glob("*.cpp"))
    common = [path for path in common if not path.name.startswith("levels-")]
    return [str(path) for path in common] + [str(CORE / name) for name in LEVEL_FILES[architecture()]]


# The library is C++ built as the CMake build makes it, with no exceptions
# and no RTTI, so that it needs no C++ run-time library; the module is C,
# linked by the C driver.
CXX_FLAGS = ["-std=c++20", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden"]
C_FLAGS = ["-std=c11", "-Wall", "-Wextra", "-fvisibility=hidden"]


def compile_jobs():
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    return max(1, min(8, cores))


class BuildExt(build_ext):
    """Compiles each source with its language's flags, several at once."""

    def build_extensions(self):
        compiler = self.compiler

        def compile_all(sources, output_dir=None, macros=None, include_dirs=None, debug=0,
                        extra_preargs=None, extra_postargs=None, depends=None):
            macros, objects, extra_postargs, pp_opts, build = compiler._setup_compile(
                output_dir, macros, include_dirs, sources, depends, extra_postargs)
            cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)

            def one(obj):
                src, ext = build[obj]
                flags = CXX_FLAGS if ext == ".cpp" else C_FLAGS
                compiler._compile(obj, src, ext, cc_args, extra_postargs + flags, pp_opts)

            with ThreadPoolExecutor(compile_jobs()) as pool:
                list(pool.map(one, build))
            return objects

        compiler.compile = compile_all
        # Added only now: setuptools lists an extension's sources in the sdist,
        # and these lie outside this folder in a clone.
        for ext in self.extensions:
            ext.sources += core_sources()
        if sys.platform.startswith("linux"):
            # Only the module's entry point is exported: libquv's own quv_*
            # stay inside, so a libquv.so.1 in the same process is not mixed in.
            script = Path(self.build_temp) / "quv-module.map"
            script.parent.mkdir(parents=True, exist_ok=True)
            script.write_text("{ global: PyInit__quv; local: *; };\n", encoding="ascii")
            for ext in self.extensions:
                ext.extra_link_args.append(f"-Wl,--version-script={script}")
        super().build_extensions()


class Sdist(sdist):
    """Puts a copy of libquv's sources, which lie outside this folder in a
    clone, into libquv/ of the archive."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        target = Path(base_dir) / "libquv"
        shutil.copytree(ROOT / "include", target / "include", dirs_exist_ok=True)
        shutil.copytree(CORE, target / "src" / "core", dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("*.map", "*.symbols"))
        if (ROOT / "LICENSE").is_file():
            shutil.copy2(ROOT / "LICENSE", Path(base_dir) / "LICENSE")


extension = Extension(
    "quv._quv",
    sources=["quv/_quv.c"],
    include_dirs=[str(ROOT / "include"), str(ROOT / "src")],
    # QUV_STATIC: the library is inside the module, not a DLL to import from.
    define_macros=[("Py_LIMITED_API", hex(LIMITED_API)), ("QUV_STATIC", None)],
    py_limited_api=True,
)

setup(
    version=library_version(),
    packages=["quv"],
    package_data={"quv": ["py.typed", "*.pyi"]},
    include_package_data=False,
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt, "sdist": Sdist},
    options={"bdist_wheel": {"py_limited_api": "cp39"}},
)

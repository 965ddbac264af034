#!/usr/bin/env bash
# The Python package as a user gets it, offline and with Debian's Python
# (/usr/bin/python3, whatever python3 is first on PATH): from a copy of the
# tree's files, `pip install --no-build-isolation ./python` into a virtual
# environment, and `python3 -m build --no-isolation` (an sdist, then the one
# abi3 wheel built from it). Its tests then compare it with the quv program.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ cmake make python3-dev python3-setuptools python3-wheel python3-pip \
  python3-venv python3-build python3-pytest

python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "64-python: $*" >&2; exit 1; }

cmake -S . -B build-python -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build build-python -j "$(jobs)" --target quv >/dev/null

# The tree as a fresh clone has it: no build output of an earlier run.
copy=$work/tree
mkdir "$copy"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$copy"

# Warnings of the module's own C are errors here (not for users).
export CFLAGS=-Werror PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
"$python" -m venv --system-site-packages "$work/venv"
(cd "$copy" && "$work/venv/bin/pip" install -q --no-build-isolation ./python) >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip install --no-build-isolation ./python failed"; }

# setup.py picks the library's sources as the CMake build does: the same
# files, compiled into the module by pip's build in the copy.
in_module=$(cd "$copy/python/build" && find . -name '*.o' -path '*/src/core/*' | sed 's|.*/src/core/||; s|\.o$|.cpp|' | LC_ALL=C sort)
in_cmake=$("$python" -c 'import json, sys
print("\n".join(sorted({e["file"].split("/src/core/")[1] for e in json.load(sys.stdin) if "/src/core/" in e["file"]})))' \
  <build-python/compile_commands.json)
{ [ -n "$in_module" ] && [ "$in_module" = "$in_cmake" ]; } ||
  fail "setup.py compiles other library sources than CMake:"$'\n'"$(diff <(echo "$in_cmake") <(echo "$in_module"))"

(cd "$copy/python" && "$python" -m build --no-isolation --outdir "$work/dist") >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "python3 -m build --no-isolation failed"; }
version=$(sed -n 's/^#define QUV_VERSION_STRING "\(.*\)"$/\1/p' include/quv.h)
wheel=$work/dist/quv-$version-cp39-abi3-linux_$(uname -m).whl
{ [ -f "$wheel" ] && [ -f "$work/dist/quv-$version.tar.gz" ]; } ||
  fail "python3 -m build made other files than the sdist and the abi3 wheel: $(ls "$work/dist")"
contents=$("$python" -m zipfile -l "$wheel" | awk 'NR > 1 { print $1 }' | grep '^quv/' | sort | tr '\n' ' ')
[ "$contents" = "quv/__init__.py quv/_quv.abi3.so quv/_quv.pyi quv/py.typed " ] ||
  fail "the wheel holds: $contents"
# The extension exports its entry point alone.
"$python" -m zipfile -e "$wheel" "$work/unpacked"
exported=$(nm -D --defined-only "$work/unpacked/quv/_quv.abi3.so" | awk '{ print $NF }')
[ "$exported" = PyInit__quv ] || fail "the extension exports more than PyInit__quv: $exported"
# The library inside needs libc alone, and so does the module: no C++ run-time.
needed=$(readelf -d "$work/unpacked/quv/_quv.abi3.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "the extension needs: $needed"

# From the venv's Python and outside the copy, so that `import quv` is the
# installed package; exit 5 would mean no test ran.
set +e
program=$PWD/build-python/quv
(cd "$work" && QUV_BINARY=$program "$work/venv/bin/python" -m pytest -q -s -rs -p no:cacheprovider \
  "$copy/python/tests") >"$work/pytest.log" 2>&1
status=$?
set -e
[ "$status" = 5 ] && { cat "$work/pytest.log"; fail "pytest found no tests"; }
[ "$status" = 0 ] || { cat "$work/pytest.log"; fail "pytest failed"; }
grep -q skipped "$work/pytest.log" && { cat "$work/pytest.log"; fail "a test was skipped"; }
grep 'peak RSS' "$work/pytest.log" || true
echo "python: pip install, the sdist and the abi3 wheel, and $(tail -1 "$work/pytest.log")"

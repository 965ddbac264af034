#!/usr/bin/env bash
# The C and C++ sources are laid out as .clang-format says: any file that
# clang-format would change fails the run. bash scripts/format.sh fixes them.
set -eu
cd "$(dirname "$0")/../.."
bash scripts/format.sh --check

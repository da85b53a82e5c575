#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the same under AddressSanitizer and UBSan, in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-asan
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  scripts/build.sh -DOSTRIM_SANITIZE=ON -DOSTRIM_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
else
  export BUILD_DIR=build
  scripts/build.sh
fi
# Scratch files of the tests go beside the build, on the project's disk, not in a /tmp that may be small.
export TMPDIR="$PWD/$BUILD_DIR/test-tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"

#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the same under AddressSanitizer and UBSan, in build-asan/
#   scripts/test.sh --tsan      only the tests of the two-thread save road (save and convert)
#                               under ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ "${1:-}" = "--tsan" ]; then
  # Only these targets (and what they run: ostrim-cli, nsfgen, pstcheck) are built: the whole
  # tree a third time would cost CI more than it finds.
  export BUILD_DIR=build-tsan
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  cmake -S . -B "$BUILD_DIR" -G Ninja -DOSTRIM_SANITIZE_THREAD=ON -DOSTRIM_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" --target transfer_tests convert_tests
  export TMPDIR="$PWD/$BUILD_DIR/test-tmp"
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
  ctest --test-dir "$BUILD_DIR" --output-on-failure -R '^(transfer_tests|convert_tests)$'
  exit 0
elif [ "${1:-}" = "--sanitize" ]; then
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

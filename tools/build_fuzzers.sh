#!/usr/bin/env bash
# Builds the readers' fuzz targets with clang and libFuzzer (coverage-guided), with
# AddressSanitizer and UndefinedBehaviorSanitizer, into build-fuzz/tests/fuzz/:
#   tools/build_fuzzers.sh            # build
#   tools/build_fuzzers.sh run 600    # build, then run each target for 600 seconds
# The suite runs the same targets for a few seconds each with a standalone driver
# (cmake --build build-test --target fuzzers builds them there).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${TULVOR_JOBS:-$(nproc)}"
seconds=2
[ "${1:-}" = run ] && seconds="${2:-60}"
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DTULVOR_SANITIZE=ON -DTULVOR_FUZZ=ON \
  -DTULVOR_WINDOW=OFF -DTULVOR_BENCH=OFF -DTULVOR_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzzers tulvor_fuzz_seeds
if [ "${1:-}" = run ]; then
  cd build-fuzz
  ASAN_OPTIONS=abort_on_error=1 ctest -R '^fuzz_' --output-on-failure --timeout $((seconds + 120))
fi

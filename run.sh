#!/usr/bin/env bash
# Sets up, builds and starts Tulvor AI. Extra arguments go to the app (try --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVOR_TESTS=OFF -DTULVOR_BENCH=OFF >/dev/null
cmake --build build --target tulvor tulvor-backend -j"$(nproc)"
exec build/app/tulvor "$@"

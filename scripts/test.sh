#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# Alone on a fresh machine too: what the build and the tests need, PostgreSQL included.
bash scripts/install-deps.sh

cmake -S . -B build-asan -DORV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export TZ=Europe/Moscow
# Qt keeps some allocations until exit on purpose; leaks are not checked.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ctest starts and stops the suites' PostgreSQL server itself; this stops it
# too when the run is cut short.
trap 'bash scripts/pg-cluster.sh fixture-stop build-asan/tests/pg-test.env' EXIT
ctest --test-dir build-asan --output-on-failure "$@"

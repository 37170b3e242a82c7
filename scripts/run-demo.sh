#!/usr/bin/env bash
# Sets up the machine, builds, and starts the log book on the demo data.
# Extra arguments go to orvclient (for example --user nobody).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
exec build/bin/orvclient --init-demo --db demo.sqlite --user dispatcher --module logbook "$@"

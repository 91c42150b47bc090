#!/usr/bin/env bash
# Installs the dependencies, builds the application (dev channel) and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
cmake --preset release -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target pelk
exec "$ROOT/build/release/src/pelk" "$@"

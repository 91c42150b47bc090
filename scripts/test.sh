#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test.
# Usage: bash scripts/test.sh [preset...]   (default: debug release-stable)
# The debug preset builds the dev channel, release-stable the stable channel.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(debug release-stable)

# Tests run against a private X display and D-Bus session, with HOME and the XDG folders
# pointed at a scratch folder so that nothing touches the user's own.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" PELK_DATA_DIR="$scratch/pelk"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

jobs=$(nproc)
status=0
for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  if ! xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
      ctest --preset "$preset" -j "$jobs" --timeout 600; then
    status=1
  fi
done
exit $status

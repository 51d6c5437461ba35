#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [cmake options...]
set -euo pipefail
dir="$1"; shift
cd "$(dirname "$0")/.."
if [ ! -f "$dir/build.ninja" ]; then
    echo "  configuring $dir" >&2
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"

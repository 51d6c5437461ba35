#!/usr/bin/env bash
# Sets up, builds and plays the bundled demo song with the example player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/vekplay build/demo.vek

#!/usr/bin/env bash
# Builds the player for the browser and serves the page:
#
#   scripts/web.sh [--build-only] [--port N]     (default port 8000)
#
# Installs what is missing (emscripten, node, chromium), builds the native
# build's demo song, then the WebAssembly module and the page into
# build-web/site, and serves that folder on 127.0.0.1 with a small static
# server (web/serve.mjs), printing its address. The page fetches nothing
# from anywhere else.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
port=8000
while [ $# -gt 0 ]; do
    case "$1" in
        --build-only) build_only=1 ;;
        --port) port="$2"; shift ;;
        *) echo "usage: scripts/web.sh [--build-only] [--port N]" >&2; exit 2 ;;
    esac
    shift
done

VEK_WEB_SETUP=1 bash scripts/setup.sh

# The demo song's bytes come from the native build, made once by our own code.
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build --target demo_song >/dev/null

# emcc's JavaScript passes look for the distribution's node modules.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
if [ ! -f build-web/build.ninja ]; then
    cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=web/toolchain.cmake \
        >/dev/null
fi
cmake --build build-web --parallel "$(nproc)" >/dev/null
echo "built build-web/site" >&2

[ "$build_only" = 1 ] && exit 0
exec node web/serve.mjs build-web/site --port "$port"

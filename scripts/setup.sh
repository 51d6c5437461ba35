#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libsdl2-dev libcli11-dev libfmt-dev help2man)
# The fuzz targets, and llvm-profdata and llvm-cov for their coverage.
if [ "${VEK_FUZZ_SETUP:-0}" = 1 ]; then
    packages+=(clang libclang-rt-14-dev llvm)
fi
# The browser build and its test: emscripten (its JavaScript passes need
# node-acorn), a node with npm, and chromium.
if [ "${VEK_WEB_SETUP:-0}" = 1 ]; then
    packages+=(emscripten node-acorn chromium)
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "  updating the package lists" >&2
$sudo apt-get update -qq
# apt-get's own progress, one line a package, on stderr.
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" \
    | grep --line-buffered -E '^(Get|Unpacking|Setting up)' >&2 || true
# The install's verdict: every package is there now.
for p in "${missing[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
        || { echo "setup: $p did not install" >&2; exit 1; }
done

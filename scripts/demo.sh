#!/usr/bin/env bash
# Sets up, builds and plays the bundled demo song with the example player.
# Without a sound device the song is also rendered to a file to listen to.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== 1/3 checking the Debian packages the build needs" >&2
bash scripts/setup.sh
echo "== 2/3 building (the first build takes a few minutes)" >&2
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release >&2
echo "== 3/3 playing the demo song (press a key to fade it out)" >&2

has_sound_device() {
    [ -n "${SDL_AUDIODRIVER:-}" ] && return 0
    compgen -G "/dev/snd/pcmC*p" >/dev/null && return 0
    local run="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
    [ -S "$run/pulse/native" ] || [ -S "$run/pipewire-0" ]
}

if ! has_sound_device; then
    echo "no sound device: rendering the demo song to build/demo.wav to listen to" >&2
    build/vek render build/demo.vek -o build/demo.wav --force
fi
exec build/vekplay build/demo.vek

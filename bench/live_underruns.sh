#!/usr/bin/env bash
# Live output under load: plays a song in real time on SDL's dummy driver
# (which takes frames at the device's pace, as a sound card does) while one
# busy competitor per core keeps every core the player runs on loaded, and
# reports the underruns `vek play` counted. Target: 0.
#
#   bench/live_underruns.sh [BUILD_DIR] [SECONDS] [CORES]
#
# BUILD_DIR defaults to build, SECONDS to 120, CORES (a taskset list) to the
# first core this shell may run on.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-120}"
cores="${3:-$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')}"
vek="$build/vek"
song="$build/demo.vek"
[ -x "$vek" ] || { echo "no $vek: build first (scripts/build.sh $build)" >&2; exit 1; }
[ -f "$song" ] || song=fuzz/corpus/vek/demo_song.vek

competitors=()
cleanup() { for pid in "${competitors[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
# One busy loop pinned to each core of the list (ranges and commas expanded).
for range in ${cores//,/ }; do
    first="${range%-*}"; last="${range#*-}"
    for ((core = first; core <= last; core++)); do
        taskset -c "$core" sh -c 'while :; do :; done' &
        competitors+=("$!")
    done
done

log="$(mktemp)"
# Ctrl-C after the time fades the song out; the count comes at the end.
SDL_AUDIODRIVER=dummy timeout -s INT "$seconds" taskset -c "$cores" "$vek" play "$song" </dev/null 2>"$log" >/dev/null || true
underruns="$(sed -n 's/^vek play: \([0-9]*\) underruns\{0,1\} of the sound output.*/\1/p' "$log")"
echo "live play, ${seconds} s on core(s) $cores against ${#competitors[@]} busy competitor(s): ${underruns:-0} underruns"
grep -v "underrun" "$log" >&2 || true
rm -f "$log"

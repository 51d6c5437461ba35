#!/usr/bin/env bash
# The fixed cost of one `vek render` per song: process start, loading and
# conversion, the machine's and card's set-up, the sample upload, the file.
#
#   bench/fixed_cost.sh [BUILD_DIR]          (default: build)
#
# Each real song that bench/peers.sh fetches is rendered to a 16-bit 44.1 kHz
# WAV on a RAM disk for a few lengths (--seconds), pinned to one core, the
# lengths and programs taking turns, and each keeps its least CPU time (task
# clock, user + system) of RUNS rounds. The cost per song is the intercept of
# the least-squares line of CPU time against the length; its slope is the
# cost per second of music.
#
# Environment: RUNS (default 5), CORE (default the last one), LENGTHS
# (seconds, default "0.01 1 2 4"), SONGS_DIR (as peers.sh), ONLY (a pattern:
# only songs whose name matches), BASELINE (another vek program, say of an
# earlier commit, measured in turn beside it).
set -euo pipefail

build="${1:-build}"
vek="$(cd "$build" && pwd)/vek"
runs="${RUNS:-5}"
core="${CORE:-$(($(nproc) - 1))}"
read -r -a lengths <<<"${LENGTHS:-0.01 1 2 4}"
songs_dir="${SONGS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vek-peers}"
only="${ONLY:-}"
programs=("$vek")
[ -n "${BASELINE:-}" ] && programs+=("$(cd "$(dirname "$BASELINE")" && pwd)/$(basename "$BASELINE")")

for tool in "${programs[@]}" perf taskset; do
    command -v "$tool" >/dev/null || { echo "fixed_cost.sh: $tool is missing" >&2; exit 1; }
done
mapfile -t songs < <(find "$songs_dir/files" -type f -iname '*.xm' 2>/dev/null | sort | grep -- "$only" || true)
if [ "${#songs[@]}" -eq 0 ]; then
    echo "fixed_cost.sh: no XM songs in $songs_dir/files (bench/peers.sh fetches them)" >&2
    exit 1
fi
scratch="$(mktemp -d /dev/shm/vek-fixed-cost.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

# Milliseconds of CPU time of one pinned render of SONG for SECONDS by PROGRAM.
cpu_ms() {
    taskset -c "$core" perf stat -x, -e task-clock -- "$1" render "$2" -o "$scratch/out.wav" --force \
        --seconds "$3" --rate 44100 2>&1 >/dev/null </dev/null | awk -F, '/task-clock/ { print $1 }'
}

declare -A best
for ((round = 1; round <= runs; ++round)); do
    for i in "${!songs[@]}"; do
        for p in "${!programs[@]}"; do
            for s in "${lengths[@]}"; do
                t=$(cpu_ms "${programs[$p]}" "${songs[$i]}" "$s")
                key="$p:$i:$s"
                if [ -z "${best[$key]:-}" ] || awk -v a="$t" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
                    best[$key]=$t
                fi
            done
        done
    done
    echo "round $round of $runs done" >&2
done

header="$(printf '%-28s %4s' song chan)"
for p in "${!programs[@]}"; do header+="$(printf ' %18s' "$([ "$p" = 0 ] && echo vek || echo base) ms + ms/s")"; done
echo "$header"
for i in "${!songs[@]}"; do
    line="$(printf '%-28s %4d' "$(basename "${songs[$i]}" | cut -c1-28)" "$(od -An -tu2 -j68 -N2 "${songs[$i]}" | tr -d ' ')")"
    for p in "${!programs[@]}"; do
        points=""
        for s in "${lengths[@]}"; do points+="$s ${best[$p:$i:$s]} "; done
        line+="$(awk -v pts="$points" 'BEGIN {
            n = split(pts, v, " ") / 2
            for (k = 1; k <= n; ++k) { x[k] = v[2 * k - 1]; y[k] = v[2 * k]; mx += x[k] / n; my += y[k] / n }
            for (k = 1; k <= n; ++k) { sxy += (x[k] - mx) * (y[k] - my); sxx += (x[k] - mx) ^ 2 }
            slope = sxx > 0 ? sxy / sxx : 0
            printf " %8.2f + %7.3f", my - slope * mx, slope
        }')"
    done
    echo "$line"
done

#!/usr/bin/env bash
# Wall time of `vek render` on one thread and on two and three (--threads
# off, 2, 3), best of RUNS, each run pinned to the same CORES, and the CPU
# time of each thread of the three-thread render (perf's task clock), as a
# share of the one-thread render's wall time: the engine's thread, the
# card's mixing and the audio chain. Targets: three threads at most the
# largest thread's share plus 5%, and at most 0.7 of one thread.
#
#   bench/render_threads.sh [BUILD_DIR] [RUNS] [CORES] SONG...
#
# BUILD_DIR defaults to build-rel (a Release build), RUNS to 7, CORES (a
# taskset list of three cores at least) to 1-3. The output is written to a
# folder in /dev/shm, so the disk stays out of the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-rel}"
runs="${2:-7}"
cores="${3:-1-3}"
shift 3 || { echo "usage: $0 BUILD_DIR RUNS CORES SONG..." >&2; exit 2; }
vek="$build/vek"
[ -x "$vek" ] || { echo "no $vek: build first (scripts/build.sh $build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
out="$(mktemp -d /dev/shm/vek_threads.XXXXXX)"
trap 'rm -rf "$out"' EXIT

# Best wall time in seconds of one render (hyperfine's least).
best_wall() {
    local song="$1" threads="$2"
    hyperfine -N -w 1 -r "$runs" --export-json "$out/time.json" \
        "taskset -c $cores $vek render $song -o $out/$threads.wav --force --threads $threads" >/dev/null 2>&1
    node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).results[0].min)' "$out/time.json"
}

for song in "$@"; do
    one=$(best_wall "$song" off)
    two=$(best_wall "$song" 2)
    three=$(best_wall "$song" 3)
    cmp -s "$out/off.wav" "$out/2.wav" && cmp -s "$out/off.wav" "$out/3.wav" || echo "  the files differ!" >&2
    printf '%s\n  wall: one thread %.3f s, two %.3f s (%.2f), three %.3f s (%.2f)\n' "$(basename "$song")" \
        "$one" "$two" "$(echo "$two / $one" | bc -l)" "$three" "$(echo "$three / $one" | bc -l)"
    if command -v perf >/dev/null; then
        # Threads in the order they start: the engine's (the process), the
        # chain's (the file's writer), the card's mixing.
        perf record -q -s -e task-clock -o "$out/perf.data" -- taskset -c "$cores" "$vek" render "$song" \
            -o "$out/3.wav" --force --threads 3 >/dev/null 2>&1
        perf report -i "$out/perf.data" --sort pid -F period,pid --stdio 2>/dev/null | sort -k2 -n |
            awk -v one="$one" '
            /^ *[0-9]+ +[0-9]+:/ { ms[++n] = $1 / 1e6 }
            END {
                split("engine chain mixing", name, " ")
                line = "  three threads, CPU of each as a share of one thread:"
                for (i = 1; i <= n; i++) line = line sprintf(" %s %.0f ms (%.2f)", name[i], ms[i], ms[i] / (one * 1000))
                print line
            }'
    fi
done

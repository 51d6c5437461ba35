#!/usr/bin/env bash
# Wall time of `vek render` on one thread and on two and three (--threads
# off, 2, 3), the three interleaved round after round so that a change in
# the machine's load reaches them alike, best of RUNS rounds, each run
# pinned to the same CORES; then the CPU time of each thread of the
# three-thread render (the engine's, the audio chain's, the card's mixing)
# and of the one-thread render, from perf's task clock sampled every 0.1 ms
# (the same sampling on both, so its cost cancels), best of RUNS each,
# with each thread's time as a share of the one-thread render's CPU time.
# Targets: three threads at most the largest thread's share plus 5%, and
# at most 0.7 of one thread.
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

# Wall seconds of one pinned render.
wall() {
    local song="$1" threads="$2" start end
    start=$(date +%s%N)
    taskset -c "$cores" "$vek" render "$song" -o "$out/$threads.wav" --force -q --threads "$threads" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "($end - $start) / 1000000000" | bc -l
}

# CPU milliseconds of each thread of one pinned render, in the order the
# threads were made (by thread id: the process's own first, the engine's;
# then the chain's, which the file's writer starts, then the card's mixing).
thread_cpu() {
    local song="$1" threads="$2"
    taskset -c "$cores" perf record -q -e task-clock -c 100000 -o "$out/perf.data" -- "$vek" render "$song" \
        -o "$out/$threads.wav" --force -q --threads "$threads" >/dev/null 2>&1
    perf script -G -i "$out/perf.data" -F tid,period 2>/dev/null | awk '{ ms[$1] += $2 / 1e6 } END { for (t in ms) print t, ms[t] }' |
        sort -n | awk '{ printf "%.1f ", $2 } END { print "" }'
}

least() { sort -g | head -1; }

for song in "$@"; do
    : >"$out/off" && : >"$out/2" && : >"$out/3"
    for ((r = 0; r < runs; r++)); do
        for threads in off 2 3; do wall "$song" "$threads" >>"$out/$threads"; done
    done
    one=$(least <"$out/off") two=$(least <"$out/2") three=$(least <"$out/3")
    cmp -s "$out/off.wav" "$out/2.wav" && cmp -s "$out/off.wav" "$out/3.wav" || echo "  the files differ!" >&2
    printf '%s\n  wall: one thread %.3f s, two %.3f s (%.2f), three %.3f s (%.2f)\n' "$(basename "$song")" \
        "$one" "$two" "$(echo "$two / $one" | bc -l)" "$three" "$(echo "$three / $one" | bc -l)"
    command -v perf >/dev/null || continue
    : >"$out/cpu1" && : >"$out/cpu3"
    for ((r = 0; r < runs; r++)); do
        thread_cpu "$song" off >>"$out/cpu1"
        thread_cpu "$song" 3 >>"$out/cpu3"
    done
    # Each thread's least over the runs; the one-thread render's least.
    awk -v cpu1="$(awk '{ print $1 }' "$out/cpu1" | least)" '
        { for (i = 1; i <= NF; i++) if (!(i in best) || $i < best[i]) best[i] = $i; if (NF > n) n = NF }
        END {
            split("engine chain mixing", name, " ")
            line = sprintf("  CPU: one thread %.0f ms; three threads, each as a share of it:", cpu1)
            for (i = 1; i <= n; i++) { line = line sprintf(" %s %.0f ms (%.2f)", name[i], best[i], best[i] / cpu1); sum += best[i] }
            print line sprintf("; all three %.2f", sum / cpu1)
        }' "$out/cpu3"
done

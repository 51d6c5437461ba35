#!/usr/bin/env bash
# How fast each fuzz target mutates and runs inputs, per second of one
# worker's processor time (not wall-clock time, which a loaded machine
# stretches), with the ASan and UBSan build that the campaigns run:
#
#   scripts/fuzz_speed.sh [RUNS] [TARGET...]     (default 6000, all seven)
#
# Each target starts from a fresh copy of its seeds with a fixed seed of
# the fuzzer, pinned to one processor (FUZZ_SPEED_CPU, default 2). Replaying
# the seeds is timed apart and taken off, so the figure is that of the
# mutated inputs a campaign spends its time on. Best of FUZZ_SPEED_REPEAT
# runs (default 3). FUZZ_SPEED_PROGRAMS=DIR times the target programs in DIR
# instead of those of build-fuzz (a copy of an earlier build, to compare).
set -euo pipefail
cd "$(dirname "$0")/.."

# targets_from_args, max_len_of, copy_seeds, build_fuzz_targets
source scripts/fuzz_targets.sh

runs="${1:-6000}"
shift || true
targets_from_args "$@"
cpu="${FUZZ_SPEED_CPU:-2}"
repeat="${FUZZ_SPEED_REPEAT:-3}"
programs="${FUZZ_SPEED_PROGRAMS:-}"
if [ -z "$programs" ]; then
    build_fuzz_targets "${targets[@]}"
    programs=build-fuzz/fuzz
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# processor_seconds TARGET RUNS: user and system time of one run (RUNS 0:
# the seeds alone), and the executions it made, as "SECONDS EXECUTIONS".
processor_seconds() {
    local target="$1" n="$2"
    rm -rf "$work/corpus"
    copy_seeds "$target" "$work/corpus"
    ASAN_OPTIONS=detect_leaks=0 /usr/bin/time -f '%U %S' -o "$work/time" taskset -c "$cpu" \
        "$programs/$target" "$work/corpus" -runs="$n" -seed=1 -max_len="$(max_len_of "$target")" -print_final_stats=1 \
        >"$work/log" 2>&1
    local executions
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
    echo "$(awk '{print $1 + $2}' "$work/time") $executions"
}

printf '%-12s %s\n' target "executions per processor second"
for t in "${targets[@]}"; do
    best=0
    for _ in $(seq "$repeat"); do
        read -r seeds_time seeds_runs < <(processor_seconds "$t" 0)
        read -r all_time all_runs < <(processor_seconds "$t" "$runs")
        rate="$(awk -v t="$all_time" -v t0="$seeds_time" -v n="$all_runs" -v n0="$seeds_runs" \
            'BEGIN { d = t - t0; print (d > 0 ? int((n - n0) / d) : 0) }')"
        [ "$rate" -gt "$best" ] && best="$rate"
    done
    printf '%-12s %s\n' "$t" "$best"
done

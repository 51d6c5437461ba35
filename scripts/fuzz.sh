#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one on
# a copy of its seed corpus for a given time:
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (default 60, all seven)
#
# Prints the executions each target ran (all its workers together) and
# their total. Exits non-zero when a target finds
# something: its crash input is left in build-fuzz/findings/TARGET/ and the
# target's log in build-fuzz/logs/TARGET.log.
#
#   FUZZ_JOBS=N     runs up to N targets at a time (default: one after another)
#   FUZZ_FORK=N     gives each target N worker processes (libFuzzer's -fork)
#   FUZZ_CORPUS=DIR fuzzes on from the corpora kept in DIR/TARGET (made and
#                   grown there) instead of fresh copies of the seeds
#   FUZZ_KEEP=1     afterwards adds to fuzz/corpus the inputs of each corpus
#                   that reach what the kept ones do not (libFuzzer's merge)
set -euo pipefail
cd "$(dirname "$0")/.."

# targets_from_args, corpora_of, max_len_of, copy_seeds, build_fuzz_targets
source scripts/fuzz_targets.sh

seconds="${1:-60}"
shift || true
targets_from_args "$@"
build=build-fuzz
build_fuzz_targets "${targets[@]}"

# Each input must finish in time; a hang shows as a time-out.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

corpus_dir() {
    if [ -n "${FUZZ_CORPUS:-}" ]; then echo "$FUZZ_CORPUS/$1"; else echo "$build/corpus/$1"; fi
}

run_target() {
    local target="$1"
    local corpus findings="$build/findings/$target" log="$build/logs/$target.log"
    corpus="$(corpus_dir "$target")"
    [ -n "${FUZZ_CORPUS:-}" ] || rm -rf "$corpus"
    mkdir -p "$findings" "$build/logs"
    copy_seeds "$target" "$corpus"
    local fork=()
    [ "${FUZZ_FORK:-1}" -gt 1 ] && fork=(-fork="$FUZZ_FORK")
    local status=0
    "$build/fuzz/$target" "$corpus" "${fork[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -max_len="$(max_len_of "$target")" -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
    # One process reports its executions in its final statistics; with
    # workers the parent's last status line counts them all.
    local runs
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    [ ${#fork[@]} -eq 0 ] || runs="$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' "$log" | tail -n 1)"
    echo "${runs:-0}" >"$build/logs/$target.runs"
    if [ "$status" -ne 0 ]; then
        echo "$target: FINDING after ${runs:-?} executions (see $log and $findings/)"
        grep -m 3 -E 'FINDING|ERROR|runtime error' "$log" || true
        return 1
    fi
    echo "$target: ${runs:-?} executions in ${seconds} s with ${FUZZ_FORK:-1} worker(s) without a finding"
}

# Adds to the target's last seed folder the inputs of its corpus that reach
# features the seeds do not.
keep_new_inputs() {
    local target="$1" dirs kept
    dirs=($(corpora_of "$target"))
    kept="fuzz/corpus/${dirs[-1]}"
    mkdir -p "$kept"
    local merged="$build/merge/$target"
    rm -rf "$merged"
    copy_seeds "$target" "$merged"
    local before
    before="$(ls "$merged")"
    "$build/fuzz/$target" -merge=1 -max_len="$(max_len_of "$target")" -timeout=30 -rss_limit_mb=4096 \
        "$merged" "$(corpus_dir "$target")" >"$build/logs/$target.merge.log" 2>&1
    local added=0 name
    for name in $(ls "$merged"); do
        if ! grep -qxF "$name" <<<"$before"; then
            cp "$merged/$name" "$kept/$name"
            added=$((added + 1))
        fi
    done
    echo "$target: $added inputs added to $kept"
}

failed=0
jobs_max="${FUZZ_JOBS:-1}"
running=0
for t in "${targets[@]}"; do
    if [ "$jobs_max" -gt 1 ]; then
        if [ "$running" -ge "$jobs_max" ]; then
            wait -n || failed=1
            running=$((running - 1))
        fi
        run_target "$t" &
        running=$((running + 1))
    else
        run_target "$t" || failed=1
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done

total=0
for t in "${targets[@]}"; do total=$((total + $(cat "$build/logs/$t.runs" 2>/dev/null || echo 0))); done
echo "all targets: $total executions"

if [ "${FUZZ_KEEP:-0}" = 1 ]; then
    for t in "${targets[@]}"; do keep_new_inputs "$t"; done
fi
exit "$failed"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one on
# a copy of its seed corpus for a given time:
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (default 60, all three)
#
# Prints the executions each target ran. Exits non-zero when a target finds
# something: its crash input is left in build-fuzz/findings/TARGET/ and the
# target's log in build-fuzz/logs/TARGET.log. Set FUZZ_JOBS=3 to run the
# targets in parallel (default: one after another), FUZZ_FORK=N to give
# each target N worker processes, FUZZ_CORPUS=DIR to fuzz on from the
# corpora kept in DIR/TARGET (made and grown there) instead of fresh copies
# of the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_vek fuzz_xm fuzz_ports)

VEK_FUZZ_SETUP=1 bash scripts/setup.sh

build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
        -DVEK_FUZZ=ON -DVEK_BENCH=OFF >/dev/null
fi
ninja -C "$build" "${targets[@]}" >/dev/null

# Corpus folder of each target under fuzz/corpus.
corpus_of() {
    case "$1" in
        fuzz_vek) echo vek ;;
        fuzz_xm) echo xm ;;
        fuzz_ports) echo ports ;;
        *) echo "unknown fuzz target: $1" >&2; exit 2 ;;
    esac
}

# Each input must finish in time; a hang shows as a time-out.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
    local target="$1"
    local corpus findings="$build/findings/$target" log="$build/logs/$target.log"
    if [ -n "${FUZZ_CORPUS:-}" ]; then
        corpus="$FUZZ_CORPUS/$target"
        mkdir -p "$corpus"
    else
        corpus="$build/corpus/$target"
        rm -rf "$corpus"
        mkdir -p "$corpus"
    fi
    mkdir -p "$findings" "$build/logs"
    cp "fuzz/corpus/$(corpus_of "$target")"/* "$corpus"/
    local fork=()
    [ "${FUZZ_FORK:-1}" -gt 1 ] && fork=(-fork="$FUZZ_FORK")
    local status=0
    "$build/fuzz/$target" "$corpus" "${fork[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
    # One process reports its executions in its final statistics; with
    # workers the parent's last status line counts them all.
    local runs
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    [ ${#fork[@]} -eq 0 ] || runs="$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' "$log" | tail -n 1)"
    if [ "$status" -ne 0 ]; then
        echo "$target: FINDING after ${runs:-?} executions (see $log and $findings/)"
        grep -m 3 -E 'FINDING|ERROR|runtime error' "$log" || true
        return 1
    fi
    echo "$target: ${runs:-?} executions in ${seconds} s without a finding"
}

failed=0
if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
    pids=()
    for t in "${targets[@]}"; do run_target "$t" & pids+=($!); done
    for p in "${pids[@]}"; do wait "$p" || failed=1; done
else
    for t in "${targets[@]}"; do run_target "$t" || failed=1; done
fi
exit "$failed"

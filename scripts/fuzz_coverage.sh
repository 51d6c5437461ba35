#!/usr/bin/env bash
# What the fuzz targets' corpora reach: builds the targets with clang's
# source coverage in build-fuzz-cov, replays each target's corpus once and
# prints llvm-cov's line, function and region coverage of the engine, the
# card routines, the card, the virtual PC, the checker and readers and the
# converter:
#
#   scripts/fuzz_coverage.sh [CORPUS_ROOT] [TARGET...]
#
# The corpus of a target is CORPUS_ROOT/TARGET when given (a campaign's,
# as FUZZ_CORPUS keeps it), else its seed folders under fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

# targets_from_args, corpora_of
source scripts/fuzz_targets.sh

root="${1:-}"
shift || true
targets_from_args "$@"

VEK_FUZZ_SETUP=1 bash scripts/setup.sh

build=build-fuzz-cov
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
        -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" -DVEK_FUZZ=ON -DVEK_BENCH=OFF >/dev/null
fi
ninja -C "$build" "${targets[@]}" >/dev/null

profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
export ASAN_OPTIONS="detect_leaks=0"
objects=()
for t in "${targets[@]}"; do
    dirs=()
    if [ -n "$root" ]; then
        dirs=("$root/$t")
    else
        for d in $(corpora_of "$t"); do [ -d "fuzz/corpus/$d" ] && dirs+=("fuzz/corpus/$d"); done
    fi
    LLVM_PROFILE_FILE="$profiles/$t.%p.profraw" "$build/fuzz/$t" -runs=0 -max_len=262144 -timeout=60 "${dirs[@]}" \
        >"$profiles/$t.log" 2>&1 || echo "$t: replay ended with a failure (see $profiles/$t.log)"
    [ ${#objects[@]} -eq 0 ] && objects=("$build/fuzz/$t") || objects+=(-object "$build/fuzz/$t")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"

report() {
    llvm-cov report "${objects[@]}" -instr-profile="$profiles/all.profdata" "$@" 2>/dev/null | tail -n 1
}
echo "coverage of what the targets replayed: regions, functions, lines"
for what in engine gf1 card machine format; do
    printf '%-8s %s\n' "$what/" "$(report "$PWD/$what" | awk '{print $4, $7, $10}')"
done
printf '%-8s %s\n' checker "$(report "$PWD/format/vek_check.cpp" | awk '{print $4, $7, $10}')"
printf '%-8s %s\n' reader "$(report "$PWD/format/xm_reader.cpp" | awk '{print $4, $7, $10}')"
printf '%-8s %s\n' converter "$(report "$PWD"/format/xm_{to_vek,instruments,patterns,effects,envelope,fitting,sample_reduction}.cpp | awk '{print $4, $7, $10}')"

# The fuzz targets: their names, seed folders under fuzz/corpus, input
# sizes and build, for scripts/fuzz.sh, scripts/fuzz_speed.sh and
# scripts/fuzz_coverage.sh (sourced by them). What a campaign adds goes to the last folder a target
# names.
fuzz_target_names=(fuzz_check fuzz_vek fuzz_xm fuzz_info fuzz_lib fuzz_ports fuzz_mix)

corpora_of() {
    case "$1" in
        fuzz_check | fuzz_vek) echo vek ;;
        fuzz_xm) echo xm ;;
        fuzz_info) echo vek xm info ;;
        fuzz_lib) echo vek xm lib ;;
        fuzz_ports) echo ports ;;
        fuzz_mix) echo mix ;;
        *) echo "unknown fuzz target: $1" >&2; exit 2 ;;
    esac
}

# Sets the array `targets` to the targets named (checked), or to all of
# them when none is.
targets_from_args() {
    targets=("$@")
    [ ${#targets[@]} -gt 0 ] || targets=("${fuzz_target_names[@]}")
    local t
    for t in "${targets[@]}"; do corpora_of "$t" >/dev/null; done
}

# The largest input each target is given.
max_len_of() {
    case "$1" in
        fuzz_ports | fuzz_mix) echo 16384 ;;
        *) echo 262144 ;;
    esac
}

# copy_seeds TARGET DIR: copies the target's seeds from fuzz/corpus into DIR.
copy_seeds() {
    local dir
    mkdir -p "$2"
    for dir in $(corpora_of "$1"); do
        [ -d "fuzz/corpus/$dir" ] && find "fuzz/corpus/$dir" -maxdepth 1 -type f -exec cp {} "$2"/ \;
    done
    return 0
}

# Builds the named targets in build-fuzz (clang, ASan and UBSan), installing
# clang when it is missing.
build_fuzz_targets() {
    VEK_FUZZ_SETUP=1 bash scripts/setup.sh
    if [ ! -f build-fuzz/build.ninja ]; then
        cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
            -DVEK_FUZZ=ON -DVEK_BENCH=OFF >/dev/null
    fi
    ninja -C build-fuzz "$@" >/dev/null
}

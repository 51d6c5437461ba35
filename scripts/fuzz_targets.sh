# The fuzz targets' seed folders under fuzz/corpus and their build, for
# scripts/fuzz.sh, scripts/fuzz_speed.sh and scripts/fuzz_coverage.sh
# (sourced by them). What a campaign adds goes to the last folder a target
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

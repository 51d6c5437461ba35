# The fuzz targets' seed folders under fuzz/corpus, for scripts/fuzz.sh and
# scripts/fuzz_coverage.sh (sourced by both). What a campaign adds goes to
# the last folder a target names.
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

#!/usr/bin/env bash
# The once-per-song cost of a render (conversion, song walk, order times,
# upload) on the real songs, and a check that a change to it leaves every
# result as it was.
#
#   bench/conversion_cost.sh VEK [BASELINE_VEK]
#
# For each song (*.xm under SONGS_DIR, fetched by bench/peers.sh) it
#  - converts the song (`vek convert`) and renders it whole (`vek render`),
#    and with BASELINE_VEK does the same with that program and compares the
#    .vek files and the WAVs byte for byte;
#  - counts the instructions of a render of 0.01 s (nearly all of it the
#    work done once per song) under callgrind, for each program.
# It prints one line per song and exits 1 when any output differs.
#
# Environment: SONGS_DIR (default ~/.cache/vek-peers), OUT (scratch folder,
# default a new one on /dev/shm when it exists), CALLGRIND=0 to skip the
# instruction counts.
set -euo pipefail

vek="$(realpath "$1")"
base="${2:+$(realpath "$2")}"
songs_dir="${SONGS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vek-peers}"
scratch_root=/tmp
[ -d /dev/shm ] && scratch_root=/dev/shm
out="${OUT:-$(mktemp -d "$scratch_root/conversion-cost.XXXXXX")}"
mkdir -p "$out"
callgrind="${CALLGRIND:-1}"

mapfile -t songs < <(find "$songs_dir" -name '*.xm' | sort)
if [ "${#songs[@]}" -eq 0 ]; then
    echo "no songs under $songs_dir: run bench/peers.sh first" >&2
    exit 2
fi

# Instructions of a 0.01 s render under callgrind.
instructions() {
    local program="$1" song="$2" log="$out/callgrind.log"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" render "$song" --seconds 0.01 \
        -o "$out/short.wav" --force --threads off >/dev/null 2>"$log"
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$log"
}

# Converts and renders one song with one program into $out/NAME.TAG.*
outputs() {
    local program="$1" song="$2" tag="$3" name
    name="$(basename "$song" .xm)"
    "$program" convert "$song" -o "$out/$name.$tag.vek" --force >/dev/null 2>&1
    "$program" render "$song" -o "$out/$name.$tag.wav" --force --threads off >/dev/null 2>&1
}

status=0
printf '%-24s %14s %14s %8s  %s\n' song instructions baseline ratio outputs
for song in "${songs[@]}"; do
    name="$(basename "$song" .xm)"
    outputs "$vek" "$song" new
    same=-
    if [ -n "$base" ]; then
        outputs "$base" "$song" base
        same=identical
        for ext in vek wav; do
            if ! cmp -s "$out/$name.new.$ext" "$out/$name.base.$ext"; then
                same="DIFFERENT ($ext)"
                status=1
            fi
        done
    fi
    new_count=- base_count=- ratio=-
    if [ "$callgrind" != 0 ]; then
        new_count="$(instructions "$vek" "$song")"
        if [ -n "$base" ]; then
            base_count="$(instructions "$base" "$song")"
            ratio="$(awk -v a="$new_count" -v b="$base_count" 'BEGIN { printf "%.3f", a / b }')"
        fi
    fi
    printf '%-24s %14s %14s %8s  %s\n' "$name" "$new_count" "$base_count" "$ratio" "$same"
done
exit "$status"

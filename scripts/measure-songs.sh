#!/usr/bin/env bash
# Measures how near the real songs the tests fetch play to the tracker:
#   scripts/measure-songs.sh [BUILD_DIR]      (default: build)
#
# For each XM song of the packages the real-song tests fetch (they are
# fetched by running that test once when the build folder has none yet), it
# renders the first minute with `vek` and, when openmpt123 is installed, with
# openmpt123 as a reference, and prints one line per song from song_fidelity
# (bench/song_fidelity.cpp): the pitch error of the frequency values the
# engine sends (as the song's pitches convert without any pitch work, and as
# the converter writes them), the left/right balance difference of panned
# channels in dB, and the similarity of the two renders. A measurement, not a
# test: it checks nothing and never fails on a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

for tool in "$build/vek" "$build/bench/song_fidelity"; do
    if [ ! -x "$tool" ]; then
        echo "measure-songs: $tool is missing; build first: scripts/build.sh $build" >&2
        exit 1
    fi
done

songs="$build/xm-songs/files"
if [ -z "$(find "$songs" -iname '*.xm' 2>/dev/null | head -n 1)" ]; then
    "$build/tests/test_xm" --gtest_filter=RealSongs.ConvertTheSameTwice >/dev/null || true
fi
mapfile -t files < <(find "$songs" -iname '*.xm' 2>/dev/null | sort)
if [ "${#files[@]}" -eq 0 ]; then
    echo "measure-songs: no songs in $songs (the packages could not be fetched)" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
have_reference=0
command -v openmpt123 >/dev/null && have_reference=1
[ "$have_reference" = 1 ] || echo "measure-songs: openmpt123 not installed: no similarity figures" >&2

for song in "${files[@]}"; do
    if [ "$have_reference" = 1 ]; then
        "$build/vek" render "$song" -o "$work/vek.wav" --seconds 61 --force >/dev/null 2>&1
        # openmpt123 names its output after the input; a link gives it a known name.
        ln -sf "$(realpath "$song")" "$work/reference.xm"
        openmpt123 --quiet --render --force --no-float --samplerate 44100 --end-time 61 "$work/reference.xm" \
            >/dev/null 2>&1
        "$build/bench/song_fidelity" "$song" "$work/vek.wav" "$work/reference.xm.wav"
    else
        "$build/bench/song_fidelity" "$song"
    fi
done

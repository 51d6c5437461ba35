#!/usr/bin/env bash
# Render speed beside two general XM players, on the real songs the tests use.
#
#   bench/peers.sh [BUILD_DIR]          (default: build)
#
# Each song is rendered whole, once through, to a 16-bit 44.1 kHz WAV on a
# RAM disk by `vek render`, by xmp with linear interpolation and by
# openmpt123 with linear interpolation (dither off), all pinned to one core.
# The three programs take turns song by song and round by round, and each
# keeps its least CPU time (user + system) of RUNS rounds. Speed is the
# length of its own output over that time (times real time); a ratio is
# vek's speed over the other's.
#
# Environment: RUNS (default 5), CORE (the core to pin to, default the last
# one), SONGS_DIR (where the packages are fetched and kept, default
# ~/.cache/vek-peers), ONLY (a pattern: only songs whose name matches),
# BASELINE (another vek program, say of an earlier commit, to take turns
# with the others as "base": a before-and-after in one run).
set -euo pipefail

build="${1:-build}"
vek="$(cd "$build" && pwd)/vek"
runs="${RUNS:-5}"
core="${CORE:-$(($(nproc) - 1))}"
songs_dir="${SONGS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vek-peers}"
only="${ONLY:-}"
baseline="${BASELINE:-}"

for tool in "$vek" xmp openmpt123 taskset; do
    if ! command -v "$tool" >/dev/null; then
        echo "peers.sh: $tool is missing (xmp and openmpt123 are Debian packages; build vek first)" >&2
        exit 1
    fi
done

# The game-music packages whose XM songs the real-song tests play.
packages=(vor njam-data solarwolf vodovod gemdropx ballz-data criticalmass-data fb-music-high)
mkdir -p "$songs_dir/debs" "$songs_dir/files"
for package in "${packages[@]}"; do
    [ -e "$songs_dir/$package.done" ] && continue
    (cd "$songs_dir/debs" && apt-get download -q "$package" >/dev/null 2>&1) || {
        echo "peers.sh: cannot fetch $package (skipped)" >&2
        continue
    }
    for deb in "$songs_dir/debs/${package}"_*.deb; do dpkg-deb -x "$deb" "$songs_dir/files"; done
    touch "$songs_dir/$package.done"
done

mapfile -t songs < <(find "$songs_dir/files" -type f -iname '*.xm' | sort)
if [ -n "$only" ]; then
    mapfile -t songs < <(printf '%s\n' "${songs[@]}" | grep -- "$only" || true)
fi
if [ "${#songs[@]}" -eq 0 ]; then
    echo "peers.sh: no XM songs found in $songs_dir/files" >&2
    exit 1
fi

scratch="$(mktemp -d /dev/shm/vek-peers.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

players=(vek xmp openmpt)
if [ -n "$baseline" ]; then
    baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"
    players=(vek base xmp openmpt)
fi
# command_for PLAYER SONG OUT: sets cmd to one whole-song render to a 16-bit
# 44.1 kHz WAV.
command_for() {
    case "$1" in
        vek) cmd=("$vek" render "$2" -o "$3" --rate 44100 --force) ;;
        base) cmd=("$baseline" render "$2" -o "$3" --rate 44100 --force) ;;
        xmp) cmd=(xmp -q --nocmd --norc -d wav -i linear -f 44100 -b 16 -o "$3" "$2") ;;
        openmpt) cmd=(openmpt123 -q --batch --no-float --samplerate 44100 --filter 2 --dither 0 --force -o "$3" "$2") ;;
    esac
}

# CPU seconds (user + system) of one pinned render.
cpu_seconds() {
    local cmd
    command_for "$@"
    local TIMEFORMAT='%3U %3S' times
    times=$({ time taskset -c "$core" "${cmd[@]}" >/dev/null 2>&1 </dev/null; } 2>&1) || return 1
    awk '{ printf "%.6f\n", $1 + $2 }' <<<"$times"
}

# Seconds of 16-bit stereo audio at 44.1 kHz in a WAV file (its header aside).
wav_seconds() {
    local bytes
    bytes=$(stat -c %s "$1")
    awk -v b="$bytes" 'BEGIN { printf "%.3f\n", (b - 44) / 4 / 44100 }'
}

declare -A best length
for ((round = 1; round <= runs; ++round)); do
    for i in "${!songs[@]}"; do
        for player in "${players[@]}"; do
            out="$scratch/$player.wav"
            t=$(cpu_seconds "$player" "${songs[$i]}" "$out") || t=""
            if [ -z "$t" ] || [ ! -s "$out" ]; then continue; fi
            key="$player:$i"
            length[$key]=$(wav_seconds "$out")
            if [ -z "${best[$key]:-}" ] || awk -v a="$t" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
                best[$key]=$t
            fi
            rm -f "$out"
        done
    done
    echo "round $round of $runs done" >&2
done

# Channels of an XM song: the 16-bit count at offset 68 of its header.
channels() { od -An -tu2 -j68 -N2 "$1" | tr -d ' '; }

header="$(printf '%-28s %4s %7s' song chan seconds)"
for player in "${players[@]}"; do header+="$(printf ' %8s' "$player")"; done
for player in "${players[@]:1}"; do header+="$(printf ' %11s' "vek/$player")"; done
echo "$header    (speeds in times real time)"
rows="$scratch/rows"
: >"$rows"
for i in "${!songs[@]}"; do
    name=$(basename "${songs[$i]}")
    line="$(channels "${songs[$i]}") ${name// /_} ${length[vek:$i]:-0}"
    for player in "${players[@]}"; do
        key="$player:$i"
        line+=" ${length[$key]:-0} ${best[$key]:-0}"
    done
    echo "$line" >>"$rows"
done
sort -n -k1,1 -k2,2 "$rows" | awk -v players="${#players[@]}" '
    function median(a, n,    i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n == 0 ? 0 : (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2)
    }
    {
        ++n
        line = sprintf("%-28s %4d %7.1f", substr($2, 1, 28), $1, $3)
        for (p = 1; p <= players; ++p) {
            t = $(5 + 2 * (p - 1)); speed[p] = t > 0 ? $(4 + 2 * (p - 1)) / t : 0
            line = line sprintf(" %8.0f", speed[p]); all[p, n] = speed[p]
        }
        for (p = 2; p <= players; ++p) {
            r = speed[p] > 0 ? speed[1] / speed[p] : 0
            line = line sprintf(" %11.2f", r); ratio[p, n] = r
            if (n == 1 || r < least[p]) least[p] = r
        }
        print line
    }
    END {
        line = sprintf("%-28s %4s %7s", "median of " n " songs", "", "")
        for (p = 1; p <= players; ++p) { for (i = 1; i <= n; ++i) v[i] = all[p, i]; line = line sprintf(" %8.0f", median(v, n)) }
        for (p = 2; p <= players; ++p) { for (i = 1; i <= n; ++i) v[i] = ratio[p, i]; line = line sprintf(" %11.2f", median(v, n)) }
        print line
        line = sprintf("%-28s %4s %7s", "least", "", "")
        for (p = 1; p <= players; ++p) line = line sprintf(" %8s", "")
        for (p = 2; p <= players; ++p) line = line sprintf(" %11.2f", least[p])
        print line
    }'

#!/usr/bin/env bash
# The yardstick of reading a terrain back: `dunecast inspect --check` of the 4096 x 4096
# benchmark terrain (every geometry decoded and checked) against `uncompress -c` (ncompress,
# single-threaded LZW) unpacking that file's geometry sections, packed by `compress`. The two
# run in alternating pairs, so a machine that speeds up or slows down during the runs moves
# both; prints every pair and the median, least and greatest wall time, CPU time and peak
# memory of each, and the ratios pair by pair.
#   bench/inspect_vs_uncompress.sh BUILD_DIR [PAIRS] [DUNECAST] [JOBS]
# DUNECAST: another build's dunecast (an older one, for a before and after) on the same file.
# JOBS: inspect's --jobs (default: one thread per processor).
set -euo pipefail
build=$(realpath "$1")
pairs=${2:-5}
dunecast=${3:-$build/src/app/dunecast}
jobs=${4:-}
command -v compress >/dev/null || { echo "needs compress (Debian: ncompress)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian: time)" >&2; exit 2; }
# Debian's ncompress installs its uncompress beside gzip's script of that name.
unpack=(compress -d -c)
[[ -x /usr/bin/uncompress.real ]] && unpack=(/usr/bin/uncompress.real -c)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_terrain" "$work" >/dev/null
"$build/src/app/dunecast" build --quiet "$work/bench.ter"
"$build/bench/unpacked_geometry" "$work/bench.trn" "$work/geometry.bin"
compress -c "$work/geometry.bin" >"$work/geometry.Z"
rm "$work/geometry.bin"
check=("$dunecast" inspect --check)
[[ -n $jobs ]] && check+=(--jobs "$jobs")
"${check[@]}" "$work/bench.trn" >/dev/null
echo "terrain file: $(stat -c %s "$work/bench.trn") bytes; packed geometry sections:" \
  "$(stat -c %s "$work/geometry.Z") bytes; load: $(uptime)"

# One run: wall seconds, CPU seconds, peak resident KiB.
source "$(dirname "$0")/paired_runs.sh"

printf '%-5s %21s %21s %15s\n' pair "check wall cpu KiB" "unpack wall cpu KiB" "wall/cpu ratio"
: >"$work/pairs"
for ((n = 1; n <= pairs; ++n)); do
  read -r cw cc cm < <(timed "${check[@]}" "$work/bench.trn")
  read -r uw uc um < <(timed "${unpack[@]}" "$work/geometry.Z")
  echo "$cw $cc $cm $uw $uc $um" >>"$work/pairs"
  awk -v n="$n" '{ printf "%-5s %7s %6s %7s %7s %6s %7s %7.2f %6.2f\n", n, $1, $2, $3, $4, $5, $6,
                  $1 / $4, $2 / $5 }' <<<"$cw $cc $cm $uw $uc $um"
done

summary "$work/pairs" 1 "check wall s"
summary "$work/pairs" 4 "unpack wall s"
summary "$work/pairs" 2 "check cpu s"
summary "$work/pairs" 5 "unpack cpu s"
summary "$work/pairs" 3 "check peak KiB"
ratio_summary "$work/pairs" 1 4 "wall check/unpack"
ratio_summary "$work/pairs" 2 5 "cpu check/unpack"

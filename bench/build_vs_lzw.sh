#!/usr/bin/env bash
# The yardstick of a whole build: `dunecast build` of the 4096 x 4096 benchmark terrain against
# `compress -c` (ncompress, single-threaded LZW) packing just that build's geometry sections as
# they are before packing. The two run in alternating pairs, so a machine that speeds up or
# slows down during the runs moves both; prints every pair and the median, least and greatest
# wall time, CPU time and peak memory of each, and the ratios pair by pair.
#   bench/build_vs_lzw.sh BUILD_DIR [PAIRS] [DUNECAST]
# DUNECAST: another build's dunecast (an older one, for a before and after) on the same input.
set -euo pipefail
build=$(realpath "$1")
pairs=${2:-5}
dunecast=${3:-$build/src/app/dunecast}
command -v compress >/dev/null || { echo "needs compress (Debian: ncompress)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_terrain" "$work" >/dev/null
"$dunecast" build --quiet "$work/bench.ter"
"$build/bench/unpacked_geometry" "$work/bench.trn" "$work/geometry.bin"
echo "unpacked geometry sections: $(stat -c %s "$work/geometry.bin") bytes; load: $(uptime)"

# One run: wall seconds, CPU seconds, peak resident KiB.
source "$(dirname "$0")/paired_runs.sh"

printf '%-5s %21s %21s %15s\n' pair "build wall cpu KiB" "lzw wall cpu KiB" "wall/cpu ratio"
: >"$work/pairs"
for ((n = 1; n <= pairs; ++n)); do
  read -r bw bc bm < <(timed "$dunecast" build --quiet "$work/bench.ter")
  read -r lw lc lm < <(timed sh -c "exec compress -c '$work/geometry.bin'")
  echo "$bw $bc $bm $lw $lc $lm" >>"$work/pairs"
  awk -v n="$n" '{ printf "%-5s %7s %6s %7s %7s %6s %7s %7.2f %6.2f\n", n, $1, $2, $3, $4, $5, $6,
                  $1 / $4, $2 / $5 }' <<<"$bw $bc $bm $lw $lc $lm"
done

summary "$work/pairs" 1 "build wall s"
summary "$work/pairs" 4 "lzw wall s"
summary "$work/pairs" 2 "build cpu s"
summary "$work/pairs" 5 "lzw cpu s"
summary "$work/pairs" 3 "build peak KiB"
ratio_summary "$work/pairs" 1 4 "wall build/lzw"
ratio_summary "$work/pairs" 2 5 "cpu build/lzw"

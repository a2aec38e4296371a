#!/usr/bin/env bash
# The export of the 4096 x 4096 benchmark terrain's leaves against its build: `dunecast build`,
# `dunecast export` and `dunecast export --compress` run in turn, so that a machine that speeds
# up or slows down moves all three; prints every round, then the median, least and greatest
# wall time, CPU time and peak memory of each, and the sizes of the two models.
#   bench/export_vs_build.sh BUILD_DIR [ROUNDS] [DUNECAST]
# DUNECAST: another build's dunecast (an older one, for a before and after) for the exports;
# without --compress there, set NO_COMPRESS=1.
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-3}
exporter=${3:-$build/src/app/dunecast}
dunecast=$build/src/app/dunecast
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_terrain" "$work" >/dev/null
"$dunecast" build --quiet "$work/bench.ter"
echo "load: $(uptime)"

source "$(dirname "$0")/paired_runs.sh"

printf '%-6s %21s %21s %21s\n' round "build wall cpu KiB" "export wall cpu KiB" \
  "compress wall cpu KiB"
: >"$work/rounds"
for ((n = 1; n <= rounds; ++n)); do
  read -r bw bc bm < <(timed "$dunecast" build --quiet "$work/bench.ter")
  read -r ew ec em < <(timed "$exporter" export -q "$work/bench.trn" -o "$work/plain.glb")
  cw=0 cc=0 cm=0
  if [[ -z ${NO_COMPRESS:-} ]]; then
    read -r cw cc cm < <(timed "$exporter" export -q --compress "$work/bench.trn" \
      -o "$work/compressed.glb")
  fi
  echo "$bw $bc $bm $ew $ec $em $cw $cc $cm" >>"$work/rounds"
  printf '%-6s %7s %6s %7s %7s %6s %7s %7s %6s %7s\n' "$n" $bw $bc $bm $ew $ec $em $cw $cc $cm
done

summary "$work/rounds" 1 "build wall s"
summary "$work/rounds" 4 "export wall s"
summary "$work/rounds" 7 "export --compress wall s"
summary "$work/rounds" 2 "build cpu s"
summary "$work/rounds" 5 "export cpu s"
summary "$work/rounds" 8 "export --compress cpu s"
summary "$work/rounds" 3 "build peak KiB"
summary "$work/rounds" 6 "export peak KiB"
summary "$work/rounds" 9 "export --compress peak KiB"
plain=$(stat -c %s "$work/plain.glb")
echo "export: $plain bytes"
if [[ -f $work/compressed.glb ]]; then
  compressed=$(stat -c %s "$work/compressed.glb")
  awk -v p="$plain" -v c="$compressed" \
    'BEGIN { printf "export --compress: %d bytes, %.2f x smaller\n", c, p / c }'
fi

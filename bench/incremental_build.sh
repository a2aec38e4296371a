#!/usr/bin/env bash
# The live loop's yardstick: a clean `dunecast build` of the 4096 x 4096 benchmark terrain
# against `dunecast build --cache` after one of its 256 grids has changed (the whole grid: each
# pair gives it the picture of another tile, one it never had, so that every pair rebuilds the
# grid's leaves as an artist's edit would, never a state the cache has seen). The two run in
# alternating pairs on the same input, so a machine that speeds up or slows down moves both;
# every pair checks that the incremental .trn is the same bytes as the clean one. Prints every
# pair and the median, least and greatest wall and CPU time of each, the ratios pair by pair
# and the load.
#   bench/incremental_build.sh BUILD_DIR [PAIRS] [JOBS] [TER]
# TER: another specifier to measure (an example); its first ElevationFile's grid is the one
# changed: each pair gives its middle byte another value (for a TGA grid, one sample).
set -euo pipefail
build=$(realpath "$1")
pairs=${2:-5}
jobs=${3:-2}
dunecast=$build/src/app/dunecast
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${4:-} ]]; then
  source_dir=$(dirname "$(realpath "$4")")
  cp -r "$source_dir/." "$work/"
  ter=$work/$(basename "$4")
  # Paths into the source folder (make_texture_terrain writes them whole) name the copy.
  sed -i "s|=$source_dir/|=|" "$ter"
else
  "$build/bench/make_bench_terrain" "$work" >/dev/null
  ter=$work/bench.ter
fi
# The grid that changes: the first of an example, a tile in the middle of the benchmark.
mapfile -t grids < <(awk -F= '/^\[ElevationFile_/ { s = 1 } s && /^Name=/ { print $2; s = 0 }' "$ter" |
                       tr -d '\r' | sed 's/\\/\//g')
path=$(awk -F= '/^ElevationPath=/ { print $2 }' "$ter" | tr -d '\r' | sed 's/\\/\//g')
if [[ -n ${4:-} ]]; then
  changed=$(dirname "$ter")/$path${grids[0]}
  middle=$(($(stat -c %s "$changed") / 2))
  byte=$(od -An -tu1 -j "$middle" -N1 "$changed" | tr -d ' ')
else
  changed=$work/tile_07_07.tga
  mapfile -t donors < <(ls "$work"/tile_*.tga | grep -v tile_07_07)
fi
cp "$changed" "$work/own.grid"
trn=${ter%.ter}.trn
cache=$work/cache
# Warm the cache as a watch's first build does.
"$dunecast" build --quiet --jobs "$jobs" "$ter" --cache="$cache"
echo "changed grid: $changed; jobs: $jobs; load: $(uptime)"

source "$(dirname "$0")/paired_runs.sh"

printf '%-5s %15s %15s %13s\n' pair "clean wall cpu" "cached wall cpu" "wall/cpu ratio"
: >"$work/pairs"
for ((n = 1; n <= pairs; ++n)); do
  # A version of the grid that no build has seen.
  if [[ -n ${4:-} ]]; then
    cp "$work/own.grid" "$changed"
    printf "\\$(printf '%03o' $(((byte + n) & 255)))" |
      dd of="$changed" bs=1 seek="$middle" conv=notrunc status=none
  else
    cp "${donors[$(((n - 1) % ${#donors[@]}))]}" "$changed"
  fi
  read -r cw cc _ < <(timed "$dunecast" build --quiet --jobs "$jobs" "$ter")
  cp "$trn" "$work/clean.trn"
  read -r iw ic _ < <(timed "$dunecast" build --quiet --jobs "$jobs" "$ter" --cache="$cache")
  cmp -s "$trn" "$work/clean.trn" || { echo "pair $n: the cached .trn differs from the clean one" >&2; exit 1; }
  echo "$cw $cc $iw $ic" >>"$work/pairs"
  awk -v n="$n" '{ printf "%-5s %7s %7s %7s %7s %6.2f %6.2f\n", n, $1, $2, $3, $4, $3 / $1, $4 / $2 }' \
    <<<"$cw $cc $iw $ic"
done

summary "$work/pairs" 1 "clean wall s"
summary "$work/pairs" 3 "cached wall s"
summary "$work/pairs" 2 "clean cpu s"
summary "$work/pairs" 4 "cached cpu s"
ratio_summary "$work/pairs" 3 1 "wall cached/clean"
ratio_summary "$work/pairs" 4 2 "cpu cached/clean"
echo "load after: $(uptime)"

#!/usr/bin/env bash
# Generates the example projects, builds every example terrain with the freshly built
# dunecast, checks each result, draws a preview picture of each, writes its 3D model (.glb)
# and a page that shows it in a browser (.html), and prints a summary table.
set -euo pipefail
build_dir=${1:-build}
size=${DEMO_SIZE:-512}
dunecast="$build_dir/src/app/dunecast"
out="$build_dir/examples"
rm -rf "$out"
"$build_dir/tools/mkexample/mkexample" --size "$size" "$out"

field() {  # field SUMMARY LABEL: the value after "LABEL: " in an inspect summary
  sed -n "s/^$2: //p" <<<"$1" | head -n 1
}

rows=()
failed=0
for ter in "$out"/*.ter; do
  name=$(basename "${ter%.ter}")
  trn="${ter%.ter}.trn"
  png="${ter%.ter}.png"
  glb="${ter%.ter}.glb"
  html="${ter%.ter}.html"
  echo "== $name"
  start=$(date +%s%N)
  if ! "$dunecast" build "$ter"; then
    failed=1
    rows+=("$(printf '%-10s  build failed: see %s' "$name" "$out/dunecast.log")")
    continue
  fi
  millis=$(( ($(date +%s%N) - start) / 1000000 ))
  "$dunecast" inspect --check "$trn" || failed=1
  "$dunecast" render "$trn" -o "$png" --size 512
  "$dunecast" export "$trn" -o "$glb" >/dev/null || failed=1
  "$dunecast" view "$trn" -o "$html" >/dev/null || failed=1
  summary=$("$dunecast" inspect "$trn")
  type=$(field "$summary" "terrain type" | cut -d' ' -f1)
  target=$(field "$summary" "target size" | sed 's/ grid cells//; s/ //g')
  nodes=$(field "$summary" "nodes" | cut -d' ' -f1)
  geometries=$(field "$summary" "geometries" | cut -d' ' -f1)
  rows+=("$(printf '%-12s %-9s %-10s %7s %10s %11s %6d ms %11s  %s' "$name" "$type" "$target" \
    "$nodes" "$geometries" "$(stat -c %s "$trn")" "$millis" "$(stat -c %s "$glb" 2>/dev/null)" \
    "${png%.png}.{png,glb,html}")")
done
echo
printf '%-12s %-9s %-10s %7s %10s %11s %9s %11s  %s\n' example type target nodes geometries \
  bytes "build" "glb bytes" "picture, model, 3D page"
printf '%s\n' "${rows[@]}"
exit $failed

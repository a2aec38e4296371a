#!/usr/bin/env bash
# Generates the example projects, builds every example terrain with the freshly built
# dunecast and prints a summary table.
set -euo pipefail
build_dir=${1:-build}
size=${DEMO_SIZE:-512}
dunecast="$build_dir/src/app/dunecast"
out="$build_dir/examples"
rm -rf "$out"
"$build_dir/tools/mkexample/mkexample" --size "$size" "$out"

rows=()
for ter in "$out"/*.ter; do
  name=$(basename "${ter%.ter}")
  trn="${ter%.ter}.trn"
  echo "== building $name"
  start=$(date +%s%N)
  "$dunecast" build "$ter"
  millis=$(( ($(date +%s%N) - start) / 1000000 ))
  rows+=("$(printf '%-10s %10s bytes %6d ms  %s' "$name" "$(stat -c %s "$trn")" "$millis" "$trn")")
done
echo
printf '%-10s %16s %8s  %s\n' example output time file
printf '%s\n' "${rows[@]}"

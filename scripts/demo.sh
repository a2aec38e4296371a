#!/usr/bin/env bash
# Builds the bundled example terrains with the freshly built dunecast.
set -euo pipefail
build_dir=${1:-build}
dunecast="$build_dir/src/app/dunecast"
out="$build_dir/examples"
rm -rf "$out"
mkdir -p "$out"
cp -r examples/. "$out/"
for ter in "$out"/*.ter; do
  echo "== $ter"
  "$dunecast" build "$ter"
  echo "   wrote ${ter%.ter}.trn ($(stat -c %s "${ter%.ter}.trn") bytes)"
done

#!/usr/bin/env bash
# Generates the two example sets the end-to-end tests share and builds every example in
# them, once per test run: set a (mkexample --size 512) and set b (--seed 7 --size 256).
# A file "complete" marks a finished set of both; the tests read, and never write, here.
#   make_examples.sh OUT_DIR MKEXAMPLE DUNECAST
set -uo pipefail
out=$1 mkexample=$2 dunecast=$3
rm -rf "$out"
mkdir -p "$out" || exit 1
"$mkexample" --size 512 "$out/a" >/dev/null || { echo "FAIL: mkexample for set a"; exit 1; }
"$mkexample" --seed 7 --size 256 "$out/b" >/dev/null || { echo "FAIL: mkexample for set b"; exit 1; }
status=0
for ter in "$out"/a/*.ter "$out"/b/*.ter; do
  if ! "$dunecast" build --quiet "$ter"; then
    echo "FAIL: dunecast build $ter: $(tail -n 1 "$(dirname "$ter")/dunecast.log")"
    status=1
  fi
done
((status == 0)) && touch "$out/complete"
exit $status

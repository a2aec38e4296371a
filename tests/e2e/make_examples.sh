#!/usr/bin/env bash
# Generates the example projects the end-to-end tests share (mkexample --size 512) and builds
# every example in them, once per test run. A file "complete" marks a finished set; the tests
# read, and never write, here.
#   make_examples.sh OUT_DIR MKEXAMPLE DUNECAST
set -uo pipefail
out=$1 mkexample=$2 dunecast=$3
rm -rf "$out"
"$mkexample" --size 512 "$out/a" >/dev/null || { echo "FAIL: mkexample"; exit 1; }
status=0
for ter in "$out"/a/*.ter; do
  if ! "$dunecast" build --quiet "$ter"; then
    echo "FAIL: dunecast build $ter: $(tail -n 1 "$out/a/dunecast.log")"
    status=1
  fi
done
((status == 0)) && touch "$out/complete"
exit $status

#!/usr/bin/env bash
# The layer check passes on the tree as it stands and names each planted wrong include.
set -uo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers.sh"
"$check" "$source_dir/src" || { echo "FAIL: the tree breaks its layering"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$source_dir/src" "$scratch/src"
plants=(
  'terrain/normals.cpp|#include "pipeline/build_driver.h"'       # upward
  'colormap/quantize.cpp|#include "texture/texture_stages.h"'    # sideways
  'trn/trn_reader.cpp|#include "coder/block_coder.h"'            # the writers' coder
  'inspect/trn_check.cpp|#include "terrain/deltas.h"'            # the writers' deltas
  'base/paths.cpp|#include <QWidget>'                            # Qt outside app/
  'import/heightmap_import.cpp|#include "check/check_report.h"'  # sideways: import and check
  'base/numbers.cpp|#include "specifier/build_outputs.h"'        # a build rule in base
)
for plant in "${plants[@]}"; do
  echo "${plant#*|}" >>"$scratch/src/${plant%%|*}"
done
report=$("$check" "$scratch/src" 2>&1) && { echo "FAIL: the planted includes passed"; exit 1; }
status=0
for plant in "${plants[@]}"; do
  if ! grep -q "^${plant%%|*}:[0-9]*: " <<<"$report"; then
    echo "FAIL: '${plant#*|}' in ${plant%%|*} was not reported"
    status=1
  fi
done
grep -q "check-layers: ${#plants[@]} include(s) break the layering" <<<"$report" ||
  { echo "FAIL: expected ${#plants[@]} findings:"; echo "$report"; status=1; }
exit $status

#!/usr/bin/env bash
# The layer check passes on the tree as it stands and fails on each planted wrong include.
set -uo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers.sh"
"$check" "$source_dir/src" || { echo "FAIL: the tree breaks its layering"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
plant() {  # plant FILE LINE: the check must fail on a copy of src/ with LINE added to FILE
  rm -rf "$scratch/src"
  cp -r "$source_dir/src" "$scratch/src"
  echo "$2" >>"$scratch/src/$1"
  if "$check" "$scratch/src" >/dev/null 2>&1; then
    echo "FAIL: '$2' in $1 passed the check"
    status=1
  fi
}
plant terrain/normals.cpp '#include "pipeline/build_driver.h"'       # upward
plant colormap/quantize.cpp '#include "texture/texture_stages.h"'    # sideways
plant trn/trn_reader.cpp '#include "image/block_coder.h"'            # the writers' coder
plant inspect/trn_check.cpp '#include "terrain/deltas.h"'            # the writers' deltas
plant base/paths.cpp '#include <QWidget>'                            # Qt outside app/
exit $status

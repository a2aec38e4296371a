#!/usr/bin/env bash
# Fails when a source file includes a layer it may not use: one that lies beside it or above
# it. Also keeps the third-party libraries in the layers made for them.
#   scripts/check-layers.sh [SOURCE_ROOT]   (default: the src/ of this checkout)
set -uo pipefail
root=${1:-"$(dirname "$0")/../src"}

# What each layer may use, besides itself. Layers are listed bottom to top.
declare -A allowed=(
  [base]=""
  [format]="base"
  [image]="base format"
  [specifier]="base format image"
  [terrain]="base format image specifier"
  [colormap]="base format image specifier"
  [texture]="base format image specifier terrain"
  [pipeline]="base format image specifier terrain colormap texture"
  [trn]="base format image"
  [inspect]="base format image trn"
  [import]="base format image specifier terrain colormap texture trn inspect"
  [app]="base format image specifier terrain colormap texture pipeline trn inspect import"
)
# The reader may use the block decoder, never the writers' half of image/.
declare -A only_files=([trn:image]="image/block_decoder.h")
# Third-party headers (by the start of their include path) and the layers that may use them.
declare -A third_party=(
  [Q]="app"
  [CLI/]="app"
  [gdal]="import"
  [cpl_]="import"
  [ogr_]="import"
  [png]="image"
  [tiny_gltf]="inspect"
  [meshoptimizer]="inspect"
  [nlohmann/]="inspect import app"
)

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
  relative=${file#"$root"/}
  layer=${relative%%/*}
  if [[ -z ${allowed[$layer]+set} ]]; then
    fail "$relative: $layer/ is not a known layer (add it to scripts/check-layers.sh)"
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      path=${BASH_REMATCH[1]}
      target=${path%%/*}
      [[ $path == */* ]] || continue   # a header beside the file
      [[ $target == "$layer" ]] && continue
      if [[ -z ${allowed[$target]+set} ]]; then
        continue  # not one of our layers
      fi
      if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
        fail "$relative:$number: $layer/ may not include $path ($target/ is beside or above it)"
      elif [[ -n ${only_files[$layer:$target]+set} && " ${only_files[$layer:$target]} " != *" $path "* ]]; then
        fail "$relative:$number: $layer/ may use only ${only_files[$layer:$target]} of $target/"
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      path=${BASH_REMATCH[1]}
      for prefix in "${!third_party[@]}"; do
        if [[ $path == "$prefix"* && " ${third_party[$prefix]} " != *" $layer "* ]]; then
          fail "$relative:$number: <$path> belongs in ${third_party[$prefix]}/, not in $layer/"
        fi
      done
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((failures > 0)); then
  echo "check-layers: $failures include(s) break the layering" >&2
  exit 1
fi
echo "check-layers: every include goes down"

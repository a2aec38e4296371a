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
  [coder]="base format"
  [specifier]="base format image"
  [terrain]="base format image specifier"
  [colormap]="base format image specifier"
  [texture]="base format image specifier terrain"
  [pipeline]="base format image coder specifier terrain colormap texture"
  [trn]="base format coder"
  [inspect]="base format image trn"
  [check]="base format image coder specifier terrain colormap texture pipeline trn inspect"
  [import]="base format image specifier terrain colormap texture trn inspect"
  [app]="base format image coder specifier terrain colormap texture pipeline trn inspect check import"
)
# The reader may use the block decoder, never the writers' half of coder/.
declare -A only_files=([trn:coder]="coder/block_decoder.h")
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
  [nlohmann/]="inspect check import app"
)

# One pass over every include line of the tree (grep), judged by awk: fast enough to run on
# every test run.
layer_table=$(for layer in "${!allowed[@]}"; do echo "L $layer ${allowed[$layer]}"; done)
only_table=$(for key in "${!only_files[@]}"; do echo "O $key ${only_files[$key]}"; done)
third_table=$(for prefix in "${!third_party[@]}"; do echo "T $prefix ${third_party[$prefix]}"; done)

cd "$root" || exit 2
grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include' . |
  awk -v tables="$layer_table"$'\n'"$only_table"$'\n'"$third_table" '
    BEGIN {
      n = split(tables, rows, "\n")
      for (i = 1; i <= n; i++) {
        count = split(rows[i], f, " ")
        if (f[1] == "L") { known[f[2]] = 1; for (j = 3; j <= count; j++) may[f[2], f[j]] = 1 }
        if (f[1] == "O") { only[f[2]] = 1; for (j = 3; j <= count; j++) only_file[f[2], f[j]] = 1
                           only_list[f[2]] = substr(rows[i], length(f[1] f[2]) + 3) }
        if (f[1] == "T") { prefixes[f[2]] = substr(rows[i], length(f[1] f[2]) + 3)
                           for (j = 3; j <= count; j++) third[f[2], f[j]] = 1 }
      }
      failures = 0
    }
    function fail(text) { print text > "/dev/stderr"; failures++ }
    {
      # ./LAYER/.../file:NUMBER:text
      colon = index($0, ":"); file = substr($0, 3, colon - 3); rest = substr($0, colon + 1)
      colon = index(rest, ":"); number = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
      layer = file; sub(/\/.*/, "", layer)
      if (!(layer in known)) {
        if (!(layer in reported)) fail(file ": " layer "/ is not a known layer (add it to scripts/check-layers.sh)")
        reported[layer] = 1
        next
      }
      if (match(text, /include[[:space:]]*"[^"]+"/)) {
        path = substr(text, RSTART, RLENGTH); sub(/^include[[:space:]]*"/, "", path); sub(/"$/, "", path)
        if (index(path, "/") == 0) next       # a header beside the file
        target = path; sub(/\/.*/, "", target)
        if (target == layer || !(target in known)) next
        if (!((layer, target) in may))
          fail(file ":" number ": " layer "/ may not include " path " (" target "/ is beside or above it)")
        else if (((layer ":" target) in only) && !((layer ":" target, path) in only_file))
          fail(file ":" number ": " layer "/ may use only " only_list[layer ":" target] " of " target "/")
      } else if (match(text, /include[[:space:]]*<[^>]+>/)) {
        path = substr(text, RSTART, RLENGTH); sub(/^include[[:space:]]*</, "", path); sub(/>$/, "", path)
        for (prefix in prefixes)
          if (substr(path, 1, length(prefix)) == prefix && !((prefix, layer) in third))
            fail(file ":" number ": <" path "> belongs in " prefixes[prefix] "/, not in " layer "/")
      }
    }
    END {
      if (failures > 0) { print "check-layers: " failures " include(s) break the layering" > "/dev/stderr"; exit 1 }
      print "check-layers: every include goes down"
    }'

#!/usr/bin/env bash
# No program or library looks for libraries in the current directory: every entry of every
# ELF file's RUNPATH and RPATH is an absolute directory or starts with $ORIGIN. An empty entry
# means the current directory and a relative one a directory below it; either lets a library
# planted where a program is started run inside it.
#   run_paths_test.sh DIR...   (build trees, installed prefixes)
set -uo pipefail
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

is_elf() {
  [[ $(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ') == 177ELF ]]
}

for root in "$@"; do
  checked=0
  while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    checked=$((checked + 1))
    while IFS= read -r paths; do
      # Split on ':' keeping empty entries, a leading or trailing one included.
      rest=$paths
      while :; do
        entry=${rest%%:*}
        [[ -z $entry ]] && fail "$file has an empty run path entry: [$paths]"
        [[ -z $entry || $entry == /* || $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] ||
          fail "$file has the relative run path entry $entry: [$paths]"
        [[ $rest == *:* ]] || break
        rest=${rest#*:}
      done
    done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  done < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -print0 2>/dev/null)
  ((checked > 0)) || fail "no ELF file in $root"
  echo "$root: $checked ELF files checked"
done
exit $status
